/*
 * Looks up a volume's label in its root directory, without loading the whole FAT. FAT12/16 roots
 * are read as a fixed run of sectors, FAT32 roots along their cluster chain, with FATPieceReader
 * supplying the links. Both paths hand each cluster to ScanCluster, whose verdict returns the
 * label, ends the search or asks for the next cluster.
 */
#include "scanners/fat/fat_volume_label.h"

#include <unordered_set>
#include <vector>

#include "scan/scan_options.h"
#include "scanners/fat/fat_directory_entry.h"

namespace velmora {
namespace {

// Stricter than IsFATLink: values from 0x0FFFFFF0 to 0x0FFFFFF7 also end the walk here.
constexpr uint32_t kLastRootLink = 0x0FFFFFEF;

enum class ClusterVerdict { kFound, kEnded, kGoOn };

// Walks one cluster's entries. kEnded once an entry fails validity: the directory ends there.
ClusterVerdict ScanCluster(ByteSpan data, const FATEntryChecks& checks, std::u16string& label) {
  // The bound admits whole entries only, so the unchecked dereference of At stays within `data`.
  for (size_t offset = 0; offset + FAT_DIR_ENTRY_SIZE <= data.size(); offset += FAT_DIR_ENTRY_SIZE) {
    const FATDirEntry e = *FATDirEntry::At(data, offset);
    if (!IsValidFATEntry(e, checks)) return ClusterVerdict::kEnded;
    // Deleted labels are passed over, so a former name of the volume is not reported.
    if (!e.IsDeleted() && e.IsVolumeLabel() && e.FirstByte() != 0) {
      label = e.LabelText();
      return ClusterVerdict::kFound;
    }
  }
  return ClusterVerdict::kGoOn;
}

// The FAT32 FAT, read one cluster-sized piece at a time and re-read only when the entry
// asked for lies in another piece.
class FATPieceReader {
 public:
  FATPieceReader(IStorageDev& device, int64_t fatStart, uint32_t fatSectors, uint8_t spc)
      : device_(device), fatStart_(fatStart), fatSectors_(fatSectors), spc_(spc), piece_(spc * SECTOR_SIZE) {}

  std::optional<uint32_t> Next(uint32_t cluster) {
    // With 8 sectors per cluster a piece holds 1,024 entries: cluster 2500 lies in piece 2, FAT
    // sectors 16 to 23, as entry 452. `spc_` must not be 0, which ReadFATVolumeLabel ensures.
    const uint64_t entriesPerPiece = static_cast<uint64_t>(spc_) * SECTOR_SIZE / 4;
    const uint64_t piece = cluster / entriesPerPiece;
    if ((piece + 1) * spc_ > fatSectors_) return std::nullopt;
    if (loaded_ != static_cast<int64_t>(piece)) {
      if (!device_.ReadSectors(piece_.data(), fatStart_ + static_cast<int64_t>(piece) * spc_, spc_)) {
        return std::nullopt;
      }
      loaded_ = static_cast<int64_t>(piece);
    }
    return ReadLE32(piece_, static_cast<size_t>(cluster % entriesPerPiece) * 4);
  }

 private:
  IStorageDev& device_;
  int64_t fatStart_;
  uint32_t fatSectors_;
  uint8_t spc_;
  std::vector<uint8_t> piece_;
  // Matches no piece number, so the first lookup has to read.
  int64_t loaded_ = -1;
};

std::optional<std::u16string> FixedRootLabel(IStorageDev& device, int64_t start, const FATBootSector& boot,
                                             const FATEntryChecks& checks) {
  const uint32_t spc = boot.SectorsPerCluster();
  // Rounds up so that a partly filled last cluster is scanned too: 14 root sectors at 4 per
  // cluster give 4 rounds.
  const uint32_t clusters = (boot.RootDirSectors() + spc - 1) / spc;
  std::vector<uint8_t> data(static_cast<size_t>(spc) * SECTOR_SIZE);
  std::u16string label;
  for (uint32_t i = 0; i < clusters; ++i) {
    if (!device.ReadSectors(data.data(), boot.RootDirSector(start) + static_cast<int64_t>(i) * spc, spc))
      break;
    const ClusterVerdict v = ScanCluster(data, checks, label);
    if (v == ClusterVerdict::kFound) return label;
    if (v == ClusterVerdict::kEnded) break;
  }
  return std::nullopt;
}

std::optional<std::u16string> ChainRootLabel(IStorageDev& device, int64_t start, const FATBootSector& boot,
                                             const FATEntryChecks& checks) {
  const uint8_t spc = boot.SectorsPerCluster();
  FATPieceReader fat(device, boot.FirstFATSector(start), boot.SectorsPerFAT(), spc);
  std::vector<uint8_t> data(static_cast<size_t>(spc) * SECTOR_SIZE);
  std::unordered_set<uint32_t> seen;  // a looping root chain ends where it repeats
  std::u16string label;
  // The range test comes before the insert and also guards the `c - 2` below. Links arrive
  // unmasked, so one with any of its top four bits set ends the walk.
  for (uint32_t c = boot.RootCluster(); c >= 2 && c <= kLastRootLink && seen.insert(c).second;) {
    const int64_t sector = boot.FirstDataSector(start) + static_cast<int64_t>(c - 2) * spc;
    if (!device.ReadSectors(data.data(), sector, spc)) break;
    const ClusterVerdict v = ScanCluster(data, checks, label);
    if (v == ClusterVerdict::kFound) return label;
    if (v == ClusterVerdict::kEnded) break;
    const std::optional<uint32_t> next = fat.Next(c);
    if (!next) break;
    c = *next;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::u16string> ReadFATVolumeLabel(IStorageDev& device, int64_t partitionStart,
                                                 const FATBootSector& boot, const ScanOptions& options) {
  // A cluster size of 0 must be refused here, because both paths divide by it.
  if (!boot.IsFAT() || boot.SectorsPerCluster() == 0) return std::nullopt;
  const FATEntryChecks checks = FATEntryChecksFromOptions(options, false);
  if (boot.GetFATType() == FS_FAT32) return ChainRootLabel(device, partitionStart, boot, checks);
  return FixedRootLabel(device, partitionStart, boot, checks);
}

}  // namespace velmora
