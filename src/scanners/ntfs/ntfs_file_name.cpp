#include "scanners/ntfs/ntfs_file_name.h"

namespace velmora {
namespace {

constexpr size_t kNameLengthOffset = 64;
constexpr size_t kNamespaceOffset = 65;
constexpr size_t kNameOffset = 66;

}  // namespace

std::optional<NtfsFileName> ParseFileName(ByteSpan value) {
  const auto parent = ReadLE64(value, 0);
  const auto created = ReadLE64(value, 8);
  const auto size = ReadLE64(value, 48);
  const auto flags = ReadLE32(value, 56);
  const auto length = ReadU8(value, kNameLengthOffset);
  const auto nameSpace = ReadU8(value, kNamespaceOffset);
  if (!parent || !created || !size || !flags || !length || !nameSpace) return std::nullopt;
  const auto chars = SubSpan(value, kNameOffset, size_t{*length} * 2);
  if (!chars) return std::nullopt;
  NtfsFileName name;
  name.parentRecord = *parent & 0x0000FFFFFFFFFFFFull;
  name.creationTime = *created;
  name.realSize = *size;
  name.flags = *flags;
  name.nameSpace = *nameSpace;
  name.name.reserve(*length);
  for (size_t i = 0; i < *length; ++i)
    name.name.push_back(static_cast<char16_t>(ReadLE16(*chars, 2 * i).value_or(0)));
  return name;
}

std::optional<NtfsStandardInformation> ParseStandardInformation(ByteSpan value) {
  const auto created = ReadLE64(value, 0);
  const auto modified = ReadLE64(value, 8);
  // Offset 16, the time the file record itself last changed, is skipped.
  const auto accessed = ReadLE64(value, 24);
  const auto attributes = ReadLE32(value, 32);
  if (!created || !modified || !accessed || !attributes) return std::nullopt;
  return NtfsStandardInformation{*created, *modified, *accessed, *attributes};
}

}  // namespace velmora
