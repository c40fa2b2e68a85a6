#include "raw/analysers/tiff_files.h"

#include "raw/analysers/analyser_util.h"

namespace velmora {

namespace {

constexpr uint16_t TAG_EXIF_IFD = 34665;
constexpr uint16_t TAG_MAKE = 271;
constexpr size_t IFD_ENTRY_SIZE = 12;

struct IfdSearch {
  std::optional<uint32_t> value;    // the tag's value when found
  std::optional<uint32_t> exifIfd;  // the Exif IFD's offset when IFD0 names it
  std::optional<uint32_t> nextIfd;  // the offset after the entries, when it lies inside
};

// Visits the entries of the IFD at `offset` while they lie inside `data`.
IfdSearch SearchIfd(ByteSpan data, uint32_t offset, uint16_t tag) {
  IfdSearch result;
  const auto count = ReadLE16(data, offset);
  if (!count) return result;
  const size_t first = static_cast<size_t>(offset) + 2;
  for (size_t i = 0; i < *count; ++i) {
    const auto entry = SubSpan(data, first + i * IFD_ENTRY_SIZE, IFD_ENTRY_SIZE);
    if (!entry) return result;
    const uint16_t entryTag = ReadLE16(*entry, 0).value_or(0);
    const uint32_t value = ReadLE32(*entry, 8).value_or(0);
    if (entryTag == tag && !result.value) result.value = value;
    if (entryTag == TAG_EXIF_IFD) result.exifIfd = value;
  }
  result.nextIfd = ReadLE32(data, first + *count * IFD_ENTRY_SIZE);
  return result;
}

}  // namespace

std::optional<uint32_t> FindTiffTag(ByteSpan data, uint16_t tag) {
  const auto ifd0 = ReadLE32(data, 4);
  if (!ifd0 || !InBounds(data.size(), *ifd0, 2)) return std::nullopt;
  const IfdSearch first = SearchIfd(data, *ifd0, tag);
  if (first.value) return first.value;
  if (first.exifIfd) {
    const IfdSearch exif = SearchIfd(data, *first.exifIfd, tag);
    if (exif.value) return exif.value;
  }
  if (first.nextIfd && *first.nextIfd != 0) return SearchIfd(data, *first.nextIfd, tag).value;
  return std::nullopt;
}

TiffFiles::TiffFiles(int32_t ownType) { typeId = ownType; }

void TiffFiles::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("II*\0"), this);
}

// CR2 files carry "CR" and major version 2 right after the TIFF header (at 8). The other
// raw types are told by a Make tag reachable inside the first sector; without one the
// sector is still claimed, and the record keeps the type it had (its maker may lie deeper,
// where only the measuring walk looks).
int32_t TiffFiles::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (typeId == 69) {
    if (!HasBytesAt(s, 0, SignatureBytes("II*\0\x10"))) return 0;
    if (s[8] == 'C' && s[9] == 'R' && s[10] == 2) info.typeId = 69;
    return 1;
  }
  if (!HasBytesAt(s, 0, SignatureBytes("II*\0")) || ReadLE32(s, 4).value_or(0) < 8) return 0;
  if (FindTiffTag(s, TAG_MAKE)) info.typeId = typeId;
  return 1;
}

// Not measured yet: the maker correction and the extent of the IFD tree give the type and
// the length. Until that walk is written the analyser gives up, so its finds are recorded
// but not listed.
int32_t TiffFiles::MeasureLength(CRawFileInfo&, IStorageDev*) { return 0; }

}  // namespace velmora
