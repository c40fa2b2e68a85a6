/*
 * Holds the table of GPT partition types that count as known and the two functions that test an
 * entry against it. A caller first turns the 16 raw bytes of a type GUID into text, then looks
 * that text up. The two must agree on the form, because the lookup compares characters and not
 * GUID values. The partition analysis lists a GPT entry only when the lookup succeeds.
 */
#include "storage/tables/gpt_types.h"

#include <cstdio>
#include <cstring>

namespace velmora {
namespace {

// Two rows appear twice (basic data, which Linux also uses for data; and one Solaris type);
// the duplicates do no harm to the lookup.
constexpr KnownGPTType kKnownTypes[] = {
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic data"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "LDM metadata"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "LDM data"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
    {"37AFFC90-EF7D-4E96-91C3-2D7AE055B174", "IBM GPFS"},
    {"75894C1E-3AEB-11D3-B7C1-7B03A0000000", "HP-UX data"},
    {"E2A1E728-32E3-11D6-A682-7B03A0000000", "HP-UX service"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Linux data"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux reserved"},
    {"83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "FreeBSD boot"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
    {"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD swap"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS"},
    {"516E7CB8-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Vinum"},
    {"516E7CBA-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS"},
    {"55465300-0000-11AA-AA11-00306543ECAC", "Apple UFS"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "ZFS"},
    {"52414944-0000-11AA-AA11-00306543ECAC", "Apple RAID"},
    {"52414944-5F4F-11AA-AA11-00306543ECAC", "Apple RAID offline"},
    {"426F6F74-0000-11AA-AA11-00306543ECAC", "Apple boot"},
    {"4C616265-6C00-11AA-AA11-00306543ECAC", "Apple label"},
    {"5265636F-7665-11AA-AA11-00306543ECAC", "Apple TV recovery"},
    {"6A82CB45-1DD2-11B2-99A6-080020736631", "Solaris boot"},
    {"6A85CF4D-1DD2-11B2-99A6-080020736631", "Solaris root"},
    {"6A87C46F-1DD2-11B2-99A6-080020736631", "Solaris swap"},
    {"6A8B642B-1DD2-11B2-99A6-080020736631", "Solaris backup"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "Solaris /usr"},
    {"6A8EF2E9-1DD2-11B2-99A6-080020736631", "Solaris /var"},
    {"6A90BA39-1DD2-11B2-99A6-080020736631", "Solaris /home"},
    {"6A9283A5-1DD2-11B2-99A6-080020736631", "Solaris alternate sector"},
    {"6A945A3B-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A9630D1-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A980767-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A96237F-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A8D2AC7-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"49F48D32-B10E-11DC-B99B-0019D1879648", "NetBSD swap"},
    {"49F48D5A-B10E-11DC-B99B-0019D1879648", "NetBSD FFS"},
    {"49F48D82-B10E-11DC-B99B-0019D1879648", "NetBSD LFS"},
    {"49F48DAA-B10E-11DC-B99B-0019D1879648", "NetBSD RAID"},
    {"2DB519C4-B10F-11DC-B99B-0019D1879648", "NetBSD concatenated"},
    {"2DB519EC-B10F-11DC-B99B-0019D1879648", "NetBSD encrypted"},
    {"FE3A2A5D-4F32-41A7-B725-ACCC3285A309", "ChromeOS kernel"},
    {"3CB8E202-3B7E-47DD-8A3C-7FF2A13CFCEC", "ChromeOS rootfs"},
    {"2E0A753D-9E48-43B0-8337-B15192CB1B5E", "ChromeOS reserved"},
};

}  // namespace

// The span views a constant table with static lifetime, so it stays valid and the caller has
// nothing to free.
std::span<const KnownGPTType> KnownGPTTypes() { return kKnownTypes; }

// For example, the bytes 28 73 2A C1 1F F8 D2 11 BA 4B 00 A0 C9 3E C9 3B give
// C12A7328-F81F-11D2-BA4B-00A0C93EC93B: the first three fields are byte-swapped, the rest is not.
std::optional<std::string> FormatGPTGuid(ByteSpan data, size_t offset) {
  const std::optional<ByteSpan> g = SubSpan(data, offset, 16);
  // This check must come first, since the fixed-size view below requires 16 bytes to be there.
  if (!g) return std::nullopt;
  const std::span<const uint8_t, 16> fields = g->first<16>();
  const uint32_t d1 = FieldLE<uint32_t, 0>(fields);
  const uint16_t d2 = FieldLE<uint16_t, 4>(fields);
  const uint16_t d3 = FieldLE<uint16_t, 6>(fields);
  // This view starts at the GUID's first byte, not at its fourth field, hence the indices 8 to 15
  // below.
  const ByteSpan d4 = *g;
  // 32 hex digits, 4 hyphens and the terminating zero need 37 characters, so the text is not
  // truncated.
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", d1, d2, d3, d4[8],
                d4[9], d4[10], d4[11], d4[12], d4[13], d4[14], d4[15]);
  return std::string(text);
}

// Searches the table row by row and stops at the first match; the description plays no part. The
// comparison is case-sensitive, so a GUID written in lower case is not found.
bool IsKnownGPTType(const std::string& guidText) {
  // The length test keeps the 36-byte comparison inside the caller's string. New table rows must
  // be exactly 36 characters for the same reason.
  if (guidText.size() != 36) return false;
  for (const KnownGPTType& t : kKnownTypes) {
    if (std::memcmp(t.guid, guidText.data(), 36) == 0) return true;
  }
  return false;
}

}  // namespace velmora
