#include "storage/dynamic/ldm_vblk_records.h"

#include <algorithm>
#include <cstdio>

#include "storage/dynamic/ldm_var_field.h"

namespace velmora {
namespace {

constexpr size_t kNameMax = 127;  // names, states and type texts live in 128-byte fields
constexpr size_t kGuidTextMax = 64;
constexpr uint8_t kComponentStripeFlag = 0x10;
constexpr uint8_t kVolumeDriveHintFlag = 0x02;

LdmFieldReader FieldsOf(const VblkRecord& record) {
  return LdmFieldReader(record.bytes, VBLK_RECORD_FIELDS_AT);
}

}  // namespace

std::optional<LdmComponentRecord> ParseLdmComponent(const VblkRecord& record) {
  if (record.type != VBLK_TYPE_COMPONENT) return std::nullopt;
  LdmFieldReader in = FieldsOf(record);
  LdmComponentRecord c;
  c.id = in.VarNumber();
  c.name = in.VarString(kNameMax);
  c.state = in.VarString(kNameMax);
  c.componentType = in.Byte();
  in.Skip(4);
  c.partitionCount = in.VarNumber();
  in.Skip(16);  // log commit id and zeros
  c.parentVolumeId = in.VarNumber();
  if (in.Short()) return std::nullopt;
  if (record.flags == kComponentStripeFlag) {
    // One zero byte stands between the parent id and the stripe size.
    in.Skip(1);
    c.hasStripe = true;
    c.stripeSize = in.VarNumber();
    c.columnCount = in.VarNumber();
  }
  return c;
}

std::optional<LdmPartitionRecord> ParseLdmPartition(const VblkRecord& record) {
  if (record.type != VBLK_TYPE_PARTITION) return std::nullopt;
  LdmFieldReader in = FieldsOf(record);
  LdmPartitionRecord p;
  p.id = in.VarNumber();
  p.name = in.VarString(kNameMax);
  in.Skip(12);  // zeros and the log commit id
  const uint64_t start = in.BE64();
  const uint64_t offset = in.BE64();
  p.start = start > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(start);
  p.volumeOffset = offset > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(offset);
  p.size = in.VarNumber();
  p.parentComponentId = in.VarNumber();
  p.diskId = in.VarNumber();
  if (in.Short()) return std::nullopt;
  if (record.flags == 0x08 || record.flags == 0x48) p.index = in.VarNumber();
  return p;
}

std::optional<LdmDiskRecord> ParseLdmDisk(const VblkRecord& record) {
  if (record.type != VBLK_TYPE_DISK && record.type != VBLK_TYPE_DISK_BINARY_GUID) return std::nullopt;
  LdmFieldReader in = FieldsOf(record);
  LdmDiskRecord d;
  d.id = in.VarNumber();
  d.name = in.VarString(kNameMax);
  if (record.type == VBLK_TYPE_DISK) {
    d.guidText = in.VarString(kGuidTextMax);
  } else {
    const ByteSpan guid = in.Bytes(16);
    if (!in.Short()) d.guidText = GuidText(guid);
  }
  if (in.Short()) return std::nullopt;
  return d;
}

std::optional<LdmVolumeRecord> ParseLdmVolume(const VblkRecord& record) {
  if (record.type != VBLK_TYPE_VOLUME) return std::nullopt;
  LdmFieldReader in = FieldsOf(record);
  LdmVolumeRecord v;
  v.id = in.VarNumber();
  v.name = in.VarString(kNameMax);
  v.typeText = in.VarString(kNameMax);
  in.Skip(1);   // an empty text on the databases seen
  in.Skip(14);  // state
  v.volumeType = in.Byte();
  in.Skip(1);
  v.volumeNumber = in.Byte();
  in.Skip(3);
  v.flags = in.Byte();
  v.componentCount = in.VarNumber();
  in.Skip(16);  // log commit id and volume id
  v.size = in.VarNumber();
  in.Skip(4);
  v.partitionType = in.Byte();
  const ByteSpan guid = in.Bytes(16);
  if (in.Short()) return std::nullopt;
  std::copy(guid.begin(), guid.end(), v.guid.begin());
  if (record.flags == kVolumeDriveHintFlag) v.driveHint = in.VarString(kNameMax);
  return v;
}

std::string GuidText(ByteSpan guid) {
  if (guid.size() < 16) return {};
  char text[37];
  std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                guid[3], guid[2], guid[1], guid[0], guid[5], guid[4], guid[7], guid[6], guid[8], guid[9],
                guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
  return text;
}

}  // namespace velmora
