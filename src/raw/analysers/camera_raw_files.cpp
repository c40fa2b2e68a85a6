/*
 * Names the camera raw type that a file's first bytes prove and declares the five types this
 * family carves. The test goes from fixed leading bytes to the TIFF byte order, then to the DNG
 * version tag, and last to the Make and Model texts. Types 69 to 72 can be returned by the test
 * but are not among those declared here.
 */
#include "raw/analysers/camera_raw_files.h"

#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/tiff_extent_walk.h"
#include "raw/analysers/tiff_files.h"

namespace velmora {

namespace {

constexpr uint16_t TAG_MAKE = 271;
constexpr uint16_t TAG_MODEL = 272;
constexpr uint16_t TAG_DNG_VERSION = 50706;
constexpr int32_t RAW_TYPE_CR2 = 69;
constexpr int32_t RAW_TYPE_DNG = 70;
constexpr int32_t RAW_TYPE_ARW = 71;
constexpr int32_t RAW_TYPE_SR2 = 72;

// The text an ASCII tag's value names, when it lies inside `head`.
std::string_view TagText(ByteSpan head, std::optional<uint32_t> at) {
  // A missing tag or an offset past `head` gives an empty text, which matches no maker; the test
  // also keeps the subtraction below from wrapping.
  if (!at || *at >= head.size()) return {};
  const auto* text = reinterpret_cast<const char*>(head.data() + *at);
  const std::string_view rest(text, head.size() - *at);
  // Without a zero byte `find` gives npos and the rest of `head` is kept, so a text cut off there
  // can still match by its prefix.
  return rest.substr(0, rest.find('\0'));
}

}  // namespace

std::optional<int32_t> CameraRawTypeOf(ByteSpan head) {
  if (HasBytesAt(head, 0, "IIRO") || HasBytesAt(head, 0, "IIRS") || HasBytesAt(head, 0, "MMOR"))
    return RAW_TYPE_ORF;
  if (HasBytesAt(head, 0, SignatureBytes("IIU\0"))) return RAW_TYPE_RW2;
  TiffOrder order = TiffOrder::Little;
  if (HasBytesAt(head, 0, SignatureBytes("MM\0*"))) {
    order = TiffOrder::Big;
  } else if (!HasBytesAt(head, 0, SignatureBytes("II*\0"))) {
    return std::nullopt;
  }
  // This must come before the maker tests: a DNG whose Make starts with "PENTAX" would otherwise
  // be returned as PEF.
  if (FindTiffTag(head, TAG_DNG_VERSION, order)) return RAW_TYPE_DNG;
  const std::string_view make = TagText(head, FindTiffTag(head, TAG_MAKE, order));
  const std::string_view model = TagText(head, FindTiffTag(head, TAG_MODEL, order));
  // A missing Model reads as empty, so such a NIKON file counts as NEF.
  if (make.starts_with("NIKON")) return model.starts_with("COOLPIX") ? RAW_TYPE_NRW : RAW_TYPE_NEF;
  if (make.starts_with("PENTAX") || make.starts_with("RICOH") || make.starts_with("ASAHI"))
    return RAW_TYPE_PEF;
  if (make.starts_with("SONY")) return model.starts_with("DSC-R1") ? RAW_TYPE_SR2 : RAW_TYPE_ARW;
  if (make.starts_with("Canon") && HasBytesAt(head, 8, SignatureBytes("CR\x02"))) return RAW_TYPE_CR2;
  return std::nullopt;
}

// The types this family carves; `TiffFiles` measures them like the other TIFF raw files.
const RawAnalyserFamily& CameraRawFamily() {
  static constexpr RawTypeDecl types[] = {
      {RAW_TYPE_NEF, RawCategory::Graphics, 28, u"Nikon raw image(.nef)", u"NEF", 0},
      {RAW_TYPE_NRW, RawCategory::Graphics, 29, u"Nikon Coolpix raw image(.nrw)", u"NRW", 0},
      {RAW_TYPE_ORF, RawCategory::Graphics, 30, u"Olympus raw image(.orf)", u"ORF", 0},
      {RAW_TYPE_RW2, RawCategory::Graphics, 31, u"Panasonic raw image(.rw2)", u"RW2", 0},
      {RAW_TYPE_PEF, RawCategory::Graphics, 32, u"Pentax raw image(.pef)", u"PEF", 0},
  };
  // The same five numbers as in `types`; keep both lists in step.
  static constexpr int32_t served0[] = {RAW_TYPE_NEF, RAW_TYPE_NRW, RAW_TYPE_ORF, RAW_TYPE_RW2, RAW_TYPE_PEF};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyserForType<TiffFiles>, 0, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"camera_raw_files", types, analysers};
  return family;
}

}  // namespace velmora
