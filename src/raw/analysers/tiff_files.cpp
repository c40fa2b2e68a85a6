#include "raw/analysers/tiff_files.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/camera_raw_files.h"
#include "raw/analysers/tiff_extent_walk.h"
#include "raw/readers/range_reader.h"

namespace velmora {

namespace {

constexpr uint16_t TAG_MAKE = 271;
constexpr size_t IFD_READ = 8192;

// The TIFF headers of the raw files: the plain TIFF ones, Olympus' and Panasonic's own.
bool StartsRawHeader(ByteSpan s) {
  return HasBytesAt(s, 0, SignatureBytes("II*\0")) || HasBytesAt(s, 0, SignatureBytes("MM\0*")) ||
         HasBytesAt(s, 0, "IIRO") || HasBytesAt(s, 0, "IIRS") || HasBytesAt(s, 0, "MMOR") ||
         HasBytesAt(s, 0, SignatureBytes("IIU\0"));
}

}  // namespace

TiffFiles::TiffFiles(int32_t ownType) { typeId = ownType; }

void TiffFiles::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("II*\0"), this);
  AddSignature(table, SignatureBytes("MM\0*"), this);
  AddSignature(table, "IIRO", this);
  AddSignature(table, "IIRS", this);
  AddSignature(table, "MMOR", this);
  AddSignature(table, SignatureBytes("IIU\0"), this);
}

// CR2 files carry "CR" and major version 2 right after the TIFF header (at 8). The other
// raw types are told by a Make tag reachable inside the first sector; a little-endian TIFF
// without one is still claimed, and the record keeps the type it had (its maker may lie
// deeper, where only the measuring walk looks). Big-endian TIFF headers and the makers' own
// headers are claimed only where the sector proves a camera raw file, so that plain TIFF
// pictures stay with the TIFF analyser.
int32_t TiffFiles::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (typeId == 69) {
    if (!HasBytesAt(s, 0, SignatureBytes("II*\0\x10"))) return 0;
    if (s[8] == 'C' && s[9] == 'R' && s[10] == 2) info.typeId = 69;
    return 1;
  }
  const auto proven = CameraRawTypeOf(s);
  if (HasBytesAt(s, 0, SignatureBytes("II*\0"))) {
    if (ReadLE32(s, 4).value_or(0) < 8) return 0;
    if (proven) {
      info.typeId = *proven;
    } else if (FindTiffTag(s, TAG_MAKE, TiffOrder::Little)) {
      info.typeId = typeId;
    }
    return 1;
  }
  if (!proven) return 0;
  info.typeId = *proven;
  return 1;
}

namespace {

// The raw file types told by the maker, over the file's first 2048 bytes: the makers and
// headers `CameraRawTypeOf` knows; then, for a little-endian file it does not know, Sony's
// text anywhere (ARW) and Canon's Make (taken for DNG). Returns false when the 2048 bytes
// cannot be read.
bool CorrectType(RangeReader& reader, CRawFileInfo& info) {
  constexpr size_t HEAD = 2048;
  std::vector<uint8_t> head(HEAD);
  if (reader.ReadRange(head.data(), 0, HEAD) != static_cast<int32_t>(HEAD)) return false;
  const ByteSpan data(head);
  if (const auto proven = CameraRawTypeOf(data)) {
    info.typeId = *proven;
    return true;
  }
  if (!HasBytesAt(data, 0, SignatureBytes("II*\0"))) return true;
  const auto make = FindTiffTag(data, TAG_MAKE, TiffOrder::Little);
  if (!make || *make >= HEAD - 10) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (text.find("SONY") != std::string_view::npos) info.typeId = 71;
    return true;
  }
  if (HasBytesAt(data, *make, "Canon")) info.typeId = 70;
  return true;
}

}  // namespace

int32_t TiffFiles::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  RangeReader reader(device, info.startSector);
  if (typeId != 69 && !CorrectType(reader, info)) return 0;
  std::vector<uint8_t> head(IFD_READ);
  if (reader.ReadRange(head.data(), 0, static_cast<int32_t>(IFD_READ)) != static_cast<int32_t>(IFD_READ) ||
      !StartsRawHeader(head)) {
    info.length = 0;
    return 1;
  }
  // Every header above keeps TIFF's layout: the byte order at 0, the first IFD's offset at 4.
  const TiffOrder order = head[0] == 'M' ? TiffOrder::Big : TiffOrder::Little;
  info.length = TiffTreeExtent(reader, order, TiffU32(head, 4, order)).value_or(0);
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& TiffRawFamily() {
  static constexpr RawTypeDecl types[] = {
      {69, RawCategory::Graphics, 17, u"Canon raw image(.cr2)", u"CR2", 0},
      {71, RawCategory::Graphics, 18, u"Sony raw image(.arw)", u"ARW", 0},
      {72, RawCategory::Graphics, 19, u"Sony raw image(.sr2)", u"SR2", 0},
      {70, RawCategory::Graphics, 20, u"Digital negative raw image(.dng)", u"DNG", 0},
  };
  static constexpr int32_t served0[] = {69, 70, 71, 72};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyserForType<TiffFiles>, 0, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"tiff_files", types, analysers};
  return family;
}

}  // namespace velmora
