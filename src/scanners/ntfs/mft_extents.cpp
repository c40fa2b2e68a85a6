/*
 * Assembles the MFT's own run list from the boot sector's two pointers to record 0. ReadMftExtents
 * tries each pointer through ReadExtentsAt, which gathers the data pieces in record 0 and, if
 * there is an attribute list, those in the extension records it names. Extension records are
 * themselves MFT records, so finding them needs the runs gathered so far; ResolveExtensions
 * therefore alternates between mapping and collecting. Only the part without gaps from VCN 0 is
 * handed out, and the caller's list is touched only on success.
 */
#include "scanners/ntfs/mft_extents.h"

#include <algorithm>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "scanners/ntfs/mapping_pairs.h"
#include "scanners/ntfs/mft_layout.h"
#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_attribute.h"
#include "scanners/ntfs/ntfs_attribute_list.h"
#include "scanners/ntfs/ntfs_boot_sector.h"
#include "scanners/ntfs/ntfs_file_name.h"
#include "scanners/ntfs/ntfs_record_io.h"
#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

// One data attribute's share of the MFT: its runs cover consecutive VCNs from `startVcn`.
struct MftPiece {
  uint64_t startVcn = 0;
  std::vector<DataRun> runs;
};

// `partitionStart` is an absolute sector, `recordSize` is in bytes, and `clusterCount` is the
// limit no decoded run may end past.
struct Geometry {
  int64_t partitionStart;
  int32_t sectorsPerCluster;
  int32_t recordSize;
  int64_t clusterCount;
};

// Looks at the first file name attribute alone. The test keeps a readable record that is not the
// MFT's own from supplying its runs.
bool IsNamed(ByteSpan record, std::u16string_view expected) {
  const auto attribute = FindAttributeInRecord(record, NTFS_ATTR_FILE_NAME, 0);
  if (!attribute || attribute->IsNonResident()) return false;
  const auto value = attribute->FixedOffsetValue();
  const auto name = value ? ParseFileName(*value) : std::nullopt;
  return name && name->name == expected;
}

// The unnamed non-resident data pieces of one record.
void CollectPieces(ByteSpan record, int64_t clusterCount, std::vector<MftPiece>& pieces) {
  for (int index = 0;; ++index) {
    const auto a = FindAttributeInRecord(record, NTFS_ATTR_DATA, index);
    if (!a) return;
    if (a->NameLength() != 0 || !a->IsNonResident()) continue;
    MftPiece piece;
    const auto pairs = a->MappingPairs();
    const auto vcn = a->StartingVcn();
    // A piece that cannot be decoded is left out whole while the others are kept. ContiguousRuns
    // then stops at the hole it leaves, so later runs are not mapped to wrong VCNs.
    if (!pairs || !vcn || !DecodeMappingPairs(*pairs, piece.runs, clusterCount)) continue;
    piece.startVcn = *vcn;
    pieces.push_back(std::move(piece));
  }
}

// The runs of the pieces that follow each other from VCN 0 without a gap: only through
// those can a record number be mapped to its sector.
CNoneResidentNTFSDataRunList ContiguousRuns(std::vector<MftPiece>& pieces) {
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const MftPiece& a, const MftPiece& b) { return a.startVcn < b.startVcn; });
  CNoneResidentNTFSDataRunList list;
  uint64_t nextVcn = 0;
  for (const MftPiece& piece : pieces) {
    // Pieces starting at 0 (64 clusters), 64 (32 clusters) and 200 give the first 96 clusters; the
    // third is dropped because 200 is not 96. Appending it would shift each record behind the gap
    // to a wrong sector.
    if (piece.startVcn != nextVcn) break;
    for (const DataRun& run : piece.runs) {
      list.AddRun(run);
      nextVcn += static_cast<uint64_t>(run.clusterCount);
    }
  }
  return list;
}

// Resolves the extension records of $MFT round by round: a record can be mapped only once
// the runs that cover it are known, and those may come from another extension record.
void ResolveExtensions(IStorageDev& device, const Geometry& g, std::list<AttributeListEntry> pending,
                       std::vector<MftPiece>& pieces) {
  bool progressed = true;
  while (progressed && !pending.empty()) {
    progressed = false;
    // Fixed for the whole round: pieces collected below count only from the next round on.
    // `layout` points to this list, so it must live as long as the layout does.
    const CNoneResidentNTFSDataRunList known = ContiguousRuns(pieces);
    const MftLayout layout{g.partitionStart, g.sectorsPerCluster, g.recordSize, &known};
    for (auto it = pending.begin(); it != pending.end();) {
      const auto sector = MftRecordSector(layout, it->recordNumber);
      if (!sector) {
        // Not covered by the known runs yet; it stays pending for a round that knows more.
        ++it;
        continue;
      }
      if (const auto image = ReadFileRecord(device, *sector, g.recordSize)) {
        CollectPieces(image->bytes, g.clusterCount, pieces);
      }
      // The entry goes even when its record could not be read. Each further round thus needs a
      // shorter list, and the loop ends once a round maps nothing.
      it = pending.erase(it);
      progressed = true;
    }
  }
}

std::list<AttributeListEntry> ExtensionEntries(ByteSpan record, IStorageDev& device, const Geometry& g,
                                               const std::vector<MftPiece>& pieces) {
  // ContiguousRuns sorts its argument in place, so it works on a copy here.
  std::vector<MftPiece> copy = pieces;
  const CNoneResidentNTFSDataRunList known = ContiguousRuns(copy);
  const MftLayout layout{g.partitionStart, g.sectorsPerCluster, g.recordSize, &known};
  std::list<AttributeListEntry> pending;
  const auto value = ReadAttributeListValue(record, device, layout);
  if (!value) return pending;
  // Record 0 counts as seen because its own pieces are already collected. Other records are queued
  // once, however many entries name them, since CollectPieces takes all the data pieces of a
  // record in one go.
  std::vector<int64_t> seen{0};
  for (const AttributeListEntry& entry : ParseAttributeList(*value)) {
    if (entry.type != NTFS_ATTR_DATA || std::find(seen.begin(), seen.end(), entry.recordNumber) != seen.end())
      continue;
    seen.push_back(entry.recordNumber);
    pending.push_back(entry);
  }
  return pending;
}

bool ReadExtentsAt(IStorageDev& device, const Geometry& g, int64_t recordSector,
                   CNoneResidentNTFSDataRunList& extents) {
  const auto image = ReadFileRecord(device, recordSector, g.recordSize);
  if (!image || !IsNamed(image->bytes, u"$MFT")) return false;
  std::vector<MftPiece> pieces;
  CollectPieces(image->bytes, g.clusterCount, pieces);
  if (FindAttributeInRecord(image->bytes, NTFS_ATTR_ATTRIBUTE_LIST, 0)) {
    ResolveExtensions(device, g, ExtensionEntries(image->bytes, device, g, pieces), pieces);
  }
  // Extension records that stayed unresolved do not fail the read; the list just ends before their
  // runs.
  CNoneResidentNTFSDataRunList runs = ContiguousRuns(pieces);
  if (runs.GetRunCount() == 0) return false;
  for (const DataRun& run : runs.GetRuns()) extents.AddRun(run);
  return true;
}

}  // namespace

bool ReadMftExtents(IStorageDev& device, int64_t partitionStart, ByteSpan bootSector,
                    CNoneResidentNTFSDataRunList& extents) {
  const NtfsBootSector boot(bootSector);
  const auto spc = boot.SectorsPerCluster();
  const auto total = boot.TotalSectors();
  const int32_t recordSize = boot.RecordSize();
  if (!spc || *spc == 0 || !total || recordSize == 0) return false;
  // The division rounds down, and the extra one leaves room for a partial last cluster: 8191
  // sectors at 8 per cluster give 1023 + 1 = 1024.
  const Geometry g{partitionStart, *spc, recordSize, static_cast<int64_t>(*total / *spc) + 1};
  // A failed attempt adds nothing to `extents`, so the mirror's attempt does not mix with
  // leftovers of the first.
  for (const auto cluster : {boot.MftCluster(), boot.MftMirrorCluster()}) {
    const auto offset = cluster ? boot.ClusterToSector(*cluster) : std::nullopt;
    const auto sector = offset ? CheckedAdd(partitionStart, *offset) : std::nullopt;
    if (!sector) continue;
    if (ReadExtentsAt(device, g, *sector, extents)) return true;
  }
  return false;
}

}  // namespace velmora
