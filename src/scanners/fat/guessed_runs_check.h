// A deleted FAT or exFAT file's guessed clusters, checked by the file's own format. The guess
// (the first cluster, then the free clusters after it) is right when the file was written
// first-fit and the clusters it skipped are still held by live files; it goes wrong when
// another deleted file's clusters lie between the pieces, or a file written later took a gap
// that the file once spanned. A JPEG picture tells: it must decode whole through the guessed
// clusters. Where it does not, the picture's pieces are searched from its first cluster, one
// cluster at a time, through clusters no live file holds, as carving searches them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "scan/raw_file_info.h"
#include "scanners/fat/fat_data_run_list.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// Where the clusters lie: run index 0 is the cluster at `dataStartSector` of `device`.
struct GuessedRunsVolume {
  IStorageDev* device = nullptr;
  int64_t dataStartSector = 0;
  int64_t sectorsPerCluster = 1;
  // Whether a live file or folder holds the cluster of this run index.
  std::function<bool(int64_t clusterIndex)> isClusterUsed;
  bool pieceSearch = true;  // the scan options' rawPieceSearch
  // The carving pass's records of the same device, when the build follows it; may be null. A
  // picture the carving measured from the file's first cluster to exactly the file's size,
  // in one piece, lies whole in the guessed run: it needs no decode.
  const CRawResultSet* carved = nullptr;
};

// The runs the search finds for a file of `size` bytes whose guessed runs fail its format's
// check; null when the guess stands (it checks or the carving already measured it whole, the
// format gives no check, piece searches are
// switched off in the scan options or the scan's piece-search time is spent, or the search
// finds nothing that checks).
std::unique_ptr<CFATDataRunList> RecheckGuessedRuns(const GuessedRunsVolume& volume,
                                                    const CFATDataRunList& guess, int64_t size);

}  // namespace velmora
