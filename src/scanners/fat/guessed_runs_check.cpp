#include "scanners/fat/guessed_runs_check.h"

#include <chrono>
#include <vector>

#include "raw/analysers/jpeg_fragment_search.h"
#include "raw/analysers/piece_search_budget.h"

namespace velmora {

namespace {

// The last piece is cut to the file's size: 10,000 bytes over runs of 2 and 5 clusters of 4,096
// bytes give pieces of 8,192 and 1,808 bytes. Runs past the end are ignored.
std::vector<RawFilePiece> PiecesOf(const GuessedRunsVolume& v, const CFATDataRunList& runs, int64_t size) {
  std::vector<RawFilePiece> pieces;
  const int64_t clusterBytes = v.sectorsPerCluster * SECTOR_SIZE;
  int64_t left = size;
  for (const DataRun& run : runs.GetRuns()) {
    if (left <= 0) break;
    const int64_t bytes = std::min(left, run.clusterCount * clusterBytes);
    pieces.push_back(RawFilePiece{v.dataStartSector + run.startCluster * v.sectorsPerCluster, bytes});
    left -= bytes;
  }
  return pieces;
}

// The JPEG type number of the RAW catalogue.
constexpr int32_t kJpegType = 32;

// The carving pass measured a picture from the guess's first sector to exactly `size` bytes
// (its end-of-image marker where the entry says the file ends), in one piece, and the guess
// holds all of it in one run: the bytes the decode would read are those the carving measured.
bool CarvedWholeInGuess(const CRawResultSet* carved, const std::vector<RawFilePiece>& pieces, int64_t size) {
  if (carved == nullptr || pieces.size() != 1 || pieces.front().length != size) return false;
  const CRawFileInfo* record = carved->Find(pieces.front().startSector);
  return record != nullptr && record->typeId == kJpegType && record->pieces.empty() && record->length == size;
}

bool StartsAsJpeg(IStorageDev* device, int64_t sector) {
  uint8_t head[SECTOR_SIZE];
  return device->ReadSectors(head, sector, 1) && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

}  // namespace

std::unique_ptr<CFATDataRunList> RecheckGuessedRuns(const GuessedRunsVolume& volume,
                                                    const CFATDataRunList& guess, int64_t size) {
  if (volume.device == nullptr || volume.sectorsPerCluster <= 0 || size <= 0 || !volume.pieceSearch) {
    return nullptr;
  }
  const std::vector<RawFilePiece> pieces = PiecesOf(volume, guess, size);
  if (pieces.empty() || CarvedWholeInGuess(volume.carved, pieces, size)) return nullptr;
  if (!StartsAsJpeg(volume.device, pieces.front().startSector)) return nullptr;
  if (JpegPiecesDecodeWhole(volume.device, pieces)) return nullptr;
  JpegPieceSearchLimits limits;
  limits.blockBytes = volume.sectorsPerCluster * SECTOR_SIZE;
  if (volume.isClusterUsed) {
    limits.isSectorUsed = [&volume](int64_t sector) {
      return sector < volume.dataStartSector ||
             volume.isClusterUsed((sector - volume.dataStartSector) / volume.sectorsPerCluster);
    };
  }
  // The checks of one scan share an account of search time.
  limits.maxTime = PieceSearchTimeLeft(PieceSearchAccount::DeletedFiles, limits.maxTime);
  if (limits.maxTime.count() <= 0) return nullptr;
  const auto started = std::chrono::steady_clock::now();
  const JpegPieceSearchResult found =
      SearchJpegPiecesInFreeBlocks(volume.device, pieces.front().startSector, size, limits);
  AddPieceSearchTime(PieceSearchAccount::DeletedFiles, std::chrono::steady_clock::now() - started);
  if (!found.found || found.length != size) return nullptr;
  auto runs = std::make_unique<CFATDataRunList>();
  for (const RawFilePiece& piece : found.pieces) {
    const int64_t clusters = (piece.length + limits.blockBytes - 1) / limits.blockBytes;
    runs->AddRun(DataRun{(piece.startSector - volume.dataStartSector) / volume.sectorsPerCluster, clusters});
  }
  return runs;
}

}  // namespace velmora
