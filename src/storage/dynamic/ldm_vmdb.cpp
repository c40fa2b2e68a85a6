#include "storage/dynamic/ldm_vmdb.h"

#include <array>

namespace velmora {

std::optional<LdmVmdb> ParseLdmVmdb(ByteSpan sector) {
  static constexpr std::array<uint8_t, 4> kMagic = {'V', 'M', 'D', 'B'};
  if (!BytesEqual(sector, 0, kMagic) || sector.size() < 0x95) return std::nullopt;
  LdmVmdb vmdb;
  vmdb.lastSequence = *ReadBE32(sector, 0x04);
  vmdb.vblkSize = *ReadBE32(sector, 0x08);
  vmdb.firstVblkOffset = *ReadBE32(sector, 0x0C);
  vmdb.versionMajor = *ReadBE16(sector, 0x12);
  vmdb.versionMinor = *ReadBE16(sector, 0x14);
  vmdb.committedVolumes = *ReadBE32(sector, 0x85);
  vmdb.committedComponents = *ReadBE32(sector, 0x89);
  vmdb.committedPartitions = *ReadBE32(sector, 0x8D);
  vmdb.committedDisks = *ReadBE32(sector, 0x91);
  return vmdb;
}

}  // namespace velmora
