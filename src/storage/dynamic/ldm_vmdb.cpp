#include "storage/dynamic/ldm_vmdb.h"

#include <array>

namespace velmora {

std::optional<LdmVmdb> ParseLdmVmdb(ByteSpan sector) {
  static constexpr std::array<uint8_t, 4> kMagic = {'V', 'M', 'D', 'B'};
  if (!BytesEqual(sector, 0, kMagic) || sector.size() < 0x95) return std::nullopt;
  LdmVmdb vmdb;
  const std::span<const uint8_t, 0x95> fields = sector.first<0x95>();
  vmdb.lastSequence = FieldBE<uint32_t, 0x04>(fields);
  vmdb.vblkSize = FieldBE<uint32_t, 0x08>(fields);
  vmdb.firstVblkOffset = FieldBE<uint32_t, 0x0C>(fields);
  vmdb.versionMajor = FieldBE<uint16_t, 0x12>(fields);
  vmdb.versionMinor = FieldBE<uint16_t, 0x14>(fields);
  vmdb.committedVolumes = FieldBE<uint32_t, 0x85>(fields);
  vmdb.committedComponents = FieldBE<uint32_t, 0x89>(fields);
  vmdb.committedPartitions = FieldBE<uint32_t, 0x8D>(fields);
  vmdb.committedDisks = FieldBE<uint32_t, 0x91>(fields);
  return vmdb;
}

}  // namespace velmora
