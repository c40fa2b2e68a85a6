// The NTFS boot sector: the fields the scanners use and the test that recognises one.
// Offsets are those of docs/formats/ntfs.md.
#pragma once

#include <cstdint>
#include <optional>

#include "storage/devices/byte_reader.h"

namespace velmora {

// Whether a 512-byte sector is an NTFS boot sector: OEM name "NTFS    " (any case), 512
// bytes per sector, a power-of-two cluster of at most 128 sectors, zero reserved sectors,
// the FAT-only fields zero and the 0x55 0xAA end marker.
bool IsNtfsBootSector(ByteSpan sector);

// The bytes IsNtfsBootSector looks at first: at least 512 bytes, the 0x55 0xAA end marker and
// an 'N' (any case) where the OEM name starts. IsNtfsBootSector is never true where this is
// false; it rejects nearly every other sector on three bytes.
bool MayBeNtfsBootSector(ByteSpan sector);

// The short test: the OEM name alone, where only a volume's type is wanted.
bool HasNtfsOemName(ByteSpan sector);

// The size of one file record in bytes, from the signed byte at offset 64: negative v means
// 2^-v bytes, 0 means 1024, positive v means v clusters. 0 when the sector is too short or
// the size is not a multiple of 512 between 512 and 65536.
int32_t FileRecordSize(ByteSpan sector);

// A read-only view of a boot sector. Every getter fails (nullopt) on a short buffer.
class NtfsBootSector {
 public:
  explicit NtfsBootSector(ByteSpan sector) : data_(sector) {}

  std::optional<uint16_t> BytesPerSector() const { return ReadLE16(data_, 11); }
  std::optional<uint8_t> SectorsPerCluster() const { return ReadU8(data_, 13); }
  std::optional<uint64_t> TotalSectors() const { return ReadLE64(data_, 40); }
  std::optional<uint64_t> MftCluster() const { return ReadLE64(data_, 48); }
  std::optional<uint64_t> MftMirrorCluster() const { return ReadLE64(data_, 56); }
  std::optional<uint64_t> SerialNumber() const { return ReadLE64(data_, 72); }
  int32_t RecordSize() const { return FileRecordSize(data_); }

  // The first sector of the cluster, relative to the volume, or nullopt when the product
  // does not fit in a signed 64-bit sector number.
  std::optional<int64_t> ClusterToSector(uint64_t cluster) const;

 private:
  ByteSpan data_;
};

}  // namespace velmora
