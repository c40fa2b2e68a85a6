// The file allocation table, read whole into memory. See docs/formats/fat.md for the entry
// layouts. GetNextCluster answers in one form for all three widths: a link (2 to
// FAT_LAST_LINK), FAT_CHAIN_END for every end-of-chain mark, FAT_ALL_ONES for the
// all-ones entry (0xFFF, 0xFFFF; FAT32 entries come back unmasked), 0 for free or unknown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/devices/byte_reader.h"
#include "storage/devices/storage_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

inline constexpr uint32_t FAT_LAST_LINK = 0x0FFFFFF7;
inline constexpr uint32_t FAT_CHAIN_END = 0x0FFFFFF8;
inline constexpr uint32_t FAT_ALL_ONES = 0xFFFFFFFF;

// Whether a next-cluster value links to another cluster; every other value ends a chain.
constexpr bool IsFATLink(uint32_t next) { return next >= 2 && next <= FAT_LAST_LINK; }

// The signatures of a FAT's first sector (media byte and the reserved entries 0 and 1).
bool HasFAT32Signature(ByteSpan firstBytes);
bool HasFAT16Signature(ByteSpan firstBytes);
bool HasFAT12Signature(ByteSpan firstBytes);
bool HasFATSignature(ByteSpan firstBytes);

class IFATTable {
 public:
  virtual ~IFATTable() = default;
  virtual uint32_t GetNextCluster(uint32_t cluster) = 0;
};

class CFATTable : public IFATTable {
 public:
  // `device` is not owned and must outlive the table.
  CFATTable(IStorageDev* device, int64_t fatStart, uint32_t fatLength);
  virtual bool IsValid() = 0;

  uint32_t GetEntryCount() const { return entryCount_; }
  bool HasBuffer() const { return !table_.empty(); }
  // Whether some sector of this copy could not be read from the source (it reads as zeros).
  bool HasUnreadableSectors() const { return !unreadable_.empty(); }
  // Whether every byte of `cluster`'s entry was read from the source.
  virtual bool IsEntryReadable(uint32_t cluster) const = 0;

 protected:
  // Reads the whole FAT when its length lies in [minLength, maxLength]; otherwise the table
  // stays without buffer and is invalid. A failed read keeps what arrived: the signature
  // test then decides. Sectors the source could not read are noted.
  void LoadTable(uint32_t minLength, uint32_t maxLength);
  // Whether the bytes [offset, offset + size) of the table were read from the source.
  bool AreBytesReadable(uint64_t offset, uint64_t size) const;
  ByteSpan Bytes() const { return table_; }
  // FAT16/32: no link may point at its own entry (entry check) and no two links may point at
  // the same cluster (chain check). Both mean a damaged table that would send chain walks
  // in circles or give two files the same data.
  bool EntriesAndChainsHold(uint32_t lastLinkValue);

  IStorageDev* device_;
  int64_t fatStart_;
  uint32_t fatLength_;
  uint32_t entryCount_;

 private:
  void NoteUnreadable(int64_t first, int64_t count);

  std::vector<uint8_t> table_;
  std::vector<bool> unreadable_;  // one per sector of the table; empty when all were read
};

class CFAT12Table : public CFATTable {
 public:
  CFAT12Table(IStorageDev* device, int64_t fatStart, uint32_t fatLength);
  uint32_t GetNextCluster(uint32_t cluster) override;
  bool IsValid() override;
  bool IsEntryReadable(uint32_t cluster) const override;
};

class CFAT16Table : public CFATTable {
 public:
  CFAT16Table(IStorageDev* device, int64_t fatStart, uint32_t fatLength);
  uint32_t GetNextCluster(uint32_t cluster) override;
  bool IsValid() override;
  bool IsEntryReadable(uint32_t cluster) const override;
};

class CFAT32Table : public CFATTable {
 public:
  CFAT32Table(IStorageDev* device, int64_t fatStart, uint32_t fatLength);
  uint32_t GetNextCluster(uint32_t cluster) override;
  bool IsValid() override;
  bool IsEntryReadable(uint32_t cluster) const override;
};

// Answers from the first FAT when there is one, else from the second, else 0. An entry in a
// sector of the first FAT that could not be read is taken from the second copy instead,
// when that copy read it.
class CTwoFATTable : public IFATTable {
 public:
  CTwoFATTable(std::unique_ptr<CFATTable> first, std::unique_ptr<CFATTable> second)
      : first_(std::move(first)), second_(std::move(second)) {}
  uint32_t GetNextCluster(uint32_t cluster) override;
  bool HasFirst() const { return first_ != nullptr; }
  bool HasSecond() const { return second_ != nullptr; }

 private:
  std::unique_ptr<CFATTable> first_;
  std::unique_ptr<CFATTable> second_;
};

// The table of one width; null for a type that is not FAT.
std::unique_ptr<CFATTable> MakeSingleFATTable(IStorageDev* device, FileSystemType type, int64_t fatStart,
                                              uint32_t fatLength);

// The first FAT is loaded only when `useFirst`; the second only when `useSecond` and no valid
// first one was made, or the first has sectors that could not be read. Tables that fail IsValid are dropped.
// Null when neither is left: the build then goes on without a FAT.
std::unique_ptr<CTwoFATTable> MakeFATTable(IStorageDev* device, FileSystemType type, int64_t firstFATSector,
                                           uint32_t sectorsPerFAT, bool useFirst, bool useSecond);

}  // namespace velmora
