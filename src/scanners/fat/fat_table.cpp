/*
 * Loads copies of a FAT into memory and answers which cluster follows a given one. Each width's
 * constructor reads its table through LoadTable, which leaves the buffer empty when the length is
 * out of range, and IsValid must then be asked before the table is relied on. MakeFATTable does
 * that, drops the copies that fail and wraps the rest in CTwoFATTable, which chooses a copy per
 * entry. That choice rests on a bitmap of unreadable sectors noted during loading.
 */
#include "scanners/fat/fat_table.h"

#include <limits>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// A FAT12 needs at most 12 sectors (4,086 entries of 12 bits), but formatters round the FAT
// up so that the data area starts on a cluster boundary: mkfs.fat gives a 12 MiB volume of
// 4 KiB clusters a FAT of 16 sectors. Up to one cluster of 128 sectors more is taken.
constexpr uint32_t kFAT12MaxSectors = 12 + 128;
constexpr uint32_t kFAT16MinSectors = 12;
// 256 sectors of 256 entries make 65,536, as many as a 16-bit cluster number can name.
constexpr uint32_t kFAT16MaxSectors = 256;
constexpr uint32_t kFAT32MinSectors = 256;
// This cap also bounds the buffer: 128,000 sectors are 62.5 MiB.
constexpr uint32_t kFAT32MaxSectors = 128000;

// A 12-bit or 16-bit end-of-chain, bad or all-ones entry in the common form.
uint32_t Widen(uint32_t value, uint32_t allOnes, uint32_t firstEnd) {
  // The all-ones test has to come first, because 0xFFF also lies in the end-of-chain range and
  // would come back as FAT_CHAIN_END.
  if (value == allOnes) return FAT_ALL_ONES;
  if (value < firstEnd) return value;
  return FAT_CHAIN_END;
}

}  // namespace

bool HasFAT32Signature(ByteSpan b) {
  const auto w0 = ReadLE32(b, 0);
  const auto w1 = ReadLE32(b, 4);
  // The masks ignore the top four bits, which are not part of a FAT32 entry, and the low three
  // bits of entry 1, so both 0x0FFFFFF8 and 0x0FFFFFFF pass there.
  return w0 && w1 && (*w0 & 0x0FFFFFFF) == 0x0FFFFFF8 && (*w1 & 0x0FFFFFF8) == 0x0FFFFFF8;
}

bool HasFAT16Signature(ByteSpan b) {
  const auto w0 = ReadLE32(b, 0);
  return w0 && *w0 == 0xFFFFFFF8;
}

// The media byte may be anything from 0xF0 up, so only its high nibble is tested.
bool HasFAT12Signature(ByteSpan b) {
  const auto w0 = ReadLE32(b, 0);
  // The mask also leaves out the fourth byte, which already belongs to entry 2. FAT16 and FAT32
  // starts pass as well (0x0FFFFFF8 & 0xFFFFF0 is 0xFFFFF0), so a match does not tell the width.
  return w0 && (*w0 & 0xFFFFF0) == 0xFFFFF0;
}

bool HasFATSignature(ByteSpan b) {
  return HasFAT32Signature(b) || HasFAT16Signature(b) || HasFAT12Signature(b);
}

CFATTable::CFATTable(IStorageDev* device, int64_t fatStart, uint32_t fatLength)
    : device_(device), fatStart_(fatStart), fatLength_(fatLength), entryCount_(0) {
  // Counts 4-byte entries, 128 to a sector, and gives 0 where the product would overflow 32 bits.
  // The FAT12 and FAT16 constructors replace it with their own count.
  entryCount_ = fatLength <= std::numeric_limits<uint32_t>::max() / 128 ? fatLength * 128 : 0;
}

void CFATTable::LoadTable(uint32_t minLength, uint32_t maxLength) {
  if (device_ == nullptr || fatLength_ < minLength || fatLength_ > maxLength) return;
  // The buffer is zeroed before the read, so whatever the read leaves untouched counts as free
  // entries.
  table_.assign(static_cast<size_t>(fatLength_) * SECTOR_SIZE, 0);
  device_->ReadSectors(table_.data(), fatStart_, fatLength_);
  NoteUnreadable(fatStart_, fatLength_);
}

// Finds the unreadable sectors by halving the ranges that hold some: a handful of questions
// for a table with a few bad sectors, none for a clean one.
void CFATTable::NoteUnreadable(int64_t first, int64_t count) {
  std::vector<std::pair<int64_t, int64_t>> pending{{first, count}};
  while (!pending.empty()) {
    const auto [start, length] = pending.back();
    pending.pop_back();
    if (length <= 0 || device_->CountUnreadable(start, length) == 0) continue;
    if (length == 1) {
      // The bitmap is created at the first bad sector, since an empty one is the sign that the
      // whole table was read.
      if (unreadable_.empty()) unreadable_.assign(fatLength_, false);
      unreadable_[static_cast<size_t>(start - fatStart_)] = true;
      continue;
    }
    pending.push_back({start, length / 2});
    // The upper half takes the odd sector: 5 sectors split into 2 and 3, so neither half is empty
    // and the halving ends at single sectors.
    pending.push_back({start + length / 2, length - length / 2});
  }
}

bool CFATTable::AreBytesReadable(uint64_t offset, uint64_t size) const {
  if (unreadable_.empty()) return true;
  // `size` must be at least 1, or the end would fall before the start. An entry can straddle two
  // sectors: FAT12 cluster 341 occupies bytes 511 and 512, so both sector 0 and sector 1 must have
  // been read.
  for (uint64_t sector = offset / SECTOR_SIZE; sector <= (offset + size - 1) / SECTOR_SIZE; ++sector) {
    if (sector >= unreadable_.size() || unreadable_[sector]) return false;
  }
  return true;
}

// Marks every cluster that a link has pointed at in one bit per entry, so a single pass finds
// duplicates: if entries 5 and 9 both hold 12, the check fails at 9.
bool CFATTable::EntriesAndChainsHold(uint32_t lastLinkValue) {
  std::vector<bool> target(entryCount_, false);
  for (uint32_t n = 2; n < entryCount_; ++n) {
    const uint32_t next = GetNextCluster(n);
    if (next < 2 || next > lastLinkValue) continue;
    if (next == n) return false;
    // A link past the end of the table does not fail the check, but it must be skipped before it
    // is used as an index into `target`.
    if (next >= entryCount_) continue;
    if (target[next]) return false;
    target[next] = true;
  }
  return true;
}

CFAT12Table::CFAT12Table(IStorageDev* device, int64_t fatStart, uint32_t fatLength)
    : CFATTable(device, fatStart, fatLength) {
  // Two entries share three bytes, so 12 sectors hold 12 * 512 * 2 / 3 = 4,096 entries. The
  // product is taken in 64 bits to keep it from wrapping.
  entryCount_ = static_cast<uint32_t>(static_cast<uint64_t>(fatLength) * SECTOR_SIZE * 2 / 3);
  LoadTable(1, kFAT12MaxSectors);
}

uint32_t CFAT12Table::GetNextCluster(uint32_t cluster) {
  const uint64_t offset = static_cast<uint64_t>(cluster) * 3 / 2;
  const auto word = ReadLE16(Bytes(), offset);
  if (!word) return 0;
  // An odd cluster's entry starts in the middle of a byte: cluster 2 is the low 12 bits of the
  // word at byte 3, cluster 3 the high 12 bits of the word at byte 4.
  const uint32_t value = (cluster & 1) != 0 ? (*word >> 4) : (*word & 0xFFF);
  return Widen(value, 0xFFF, 0xFF8);
}

bool CFAT12Table::IsEntryReadable(uint32_t cluster) const {
  return AreBytesReadable(static_cast<uint64_t>(cluster) * 3 / 2, 2);
}

bool CFAT12Table::IsValid() { return HasBuffer() && HasFAT12Signature(Bytes()); }

CFAT16Table::CFAT16Table(IStorageDev* device, int64_t fatStart, uint32_t fatLength)
    : CFATTable(device, fatStart, fatLength) {
  entryCount_ = fatLength * 256;
  LoadTable(kFAT16MinSectors, kFAT16MaxSectors);
}

uint32_t CFAT16Table::GetNextCluster(uint32_t cluster) {
  if (cluster / 256 >= fatLength_) return 0;
  const auto value = ReadLE16(Bytes(), static_cast<size_t>(cluster) * 2);
  return value ? Widen(*value, 0xFFFF, 0xFFF8) : 0;
}

bool CFAT16Table::IsEntryReadable(uint32_t cluster) const {
  return AreBytesReadable(static_cast<uint64_t>(cluster) * 2, 2);
}

bool CFAT16Table::IsValid() {
  // The limit 0xFFF6 keeps the bad-cluster mark 0xFFF7 out of the link checks, since many entries
  // may hold it.
  return HasBuffer() && HasFAT16Signature(Bytes()) && EntriesAndChainsHold(0xFFF6);
}

CFAT32Table::CFAT32Table(IStorageDev* device, int64_t fatStart, uint32_t fatLength)
    : CFATTable(device, fatStart, fatLength) {
  LoadTable(kFAT32MinSectors, kFAT32MaxSectors);
}

uint32_t CFAT32Table::GetNextCluster(uint32_t cluster) {
  if (cluster / 128 >= fatLength_) return 0;
  // The value is not masked, so an entry with any of its top four bits set exceeds FAT_LAST_LINK
  // and ends a chain.
  return ReadLE32(Bytes(), static_cast<size_t>(cluster) * 4).value_or(0);
}

bool CFAT32Table::IsEntryReadable(uint32_t cluster) const {
  return AreBytesReadable(static_cast<uint64_t>(cluster) * 4, 4);
}

bool CFAT32Table::IsValid() {
  return HasBuffer() && HasFAT32Signature(Bytes()) && EntriesAndChainsHold(0x0FFFFFF6);
}

uint32_t CTwoFATTable::GetNextCluster(uint32_t cluster) {
  // When neither copy has the entry, the first one still answers, from the zeros or partial data
  // in its buffer.
  if (first_ && second_ && !first_->IsEntryReadable(cluster) && second_->IsEntryReadable(cluster)) {
    return second_->GetNextCluster(cluster);
  }
  if (first_) return first_->GetNextCluster(cluster);
  if (second_) return second_->GetNextCluster(cluster);
  return 0;
}

std::unique_ptr<CFATTable> MakeSingleFATTable(IStorageDev* device, FileSystemType type, int64_t fatStart,
                                              uint32_t fatLength) {
  switch (type) {
    case FS_FAT12:
      return std::make_unique<CFAT12Table>(device, fatStart, fatLength);
    case FS_FAT16:
      return std::make_unique<CFAT16Table>(device, fatStart, fatLength);
    case FS_FAT32:
      return std::make_unique<CFAT32Table>(device, fatStart, fatLength);
    default:
      return nullptr;
  }
}

std::unique_ptr<CTwoFATTable> MakeFATTable(IStorageDev* device, FileSystemType type, int64_t firstFATSector,
                                           uint32_t sectorsPerFAT, bool useFirst, bool useSecond) {
  std::unique_ptr<CFATTable> first;
  std::unique_ptr<CFATTable> second;
  if (useFirst) {
    first = MakeSingleFATTable(device, type, firstFATSector, sectorsPerFAT);
    if (first && !first->IsValid()) first.reset();
  }
  // The first copy must be loaded and validated before this point, because its state decides
  // whether the second is read at all.
  if (useSecond && (!first || first->HasUnreadableSectors())) {
    second = MakeSingleFATTable(device, type, firstFATSector + sectorsPerFAT, sectorsPerFAT);
    if (second && !second->IsValid()) second.reset();
  }
  if (!first && !second) return nullptr;
  return std::make_unique<CTwoFATTable>(std::move(first), std::move(second));
}

}  // namespace velmora
