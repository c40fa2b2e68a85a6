#include "raw/analysers/jxl_analyser.h"

#include <limits>
#include <string_view>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/iso_box_walk.h"
#include "raw/readers/byte_window_reader.h"

namespace velmora {

namespace {

// The container begins with the 12-byte signature box "JXL " (00 00 00 0C 4A 58 4C 20 0D 0A
// 87 0A) and an ftyp box of brand "jxl ". Boxes follow as in ISO base media files: the
// codestream whole ("jxlc") or in parts ("jxlp", whose 32-bit index has bit 31 set on the
// last part), JPEG reconstruction data ("jbrd"), Exif, XMP ("xml "), JUMBF, level and index
// boxes, and Brotli-compressed metadata ("brob"). A box of size 0 runs to the end of the
// file, which a carved file cannot see: such a file is claimed without a length, as is the
// bare codestream (FF 0A), whose end only decoding it would show.
constexpr char SIGNATURE[] = "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A";
constexpr int64_t SIGNATURE_SIZE = 12;
constexpr int32_t MAX_BOXES = 100000;

bool IsContainerBox(ByteSpan type) {
  for (const std::string_view t :
       {"ftyp", "jxlc", "jxlp", "jbrd", "Exif", "xml ", "jumb", "jxll", "jxli", "brob", "free", "skip"}) {
    if (HasBytesAt(type, 0, t)) return true;
  }
  return false;
}

}  // namespace

FileJXLAnalyser::FileJXLAnalyser() { typeId = RAW_TYPE_JXL; }

void FileJXLAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes(SIGNATURE), this);
}

int32_t FileJXLAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  if (!HasBytesAt(SectorSpan(sector), SIGNATURE_SIZE + 4, "ftypjxl ")) return 0;
  info.typeId = RAW_TYPE_JXL;
  return 1;
}

// Box by box; the picture ends where the boxes stop, once the whole codestream (a "jxlc" box
// or the last "jxlp" part) has been walked.
int32_t FileJXLAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  bool codestream = false;
  const iso_box::BoxWalk walk =
      iso_box::WalkBoxes(reader, SIGNATURE_SIZE, std::numeric_limits<int64_t>::max(), MAX_BOXES,
                         [&](const iso_box::BoxHeader& box) {
                           if (!IsContainerBox(box.Type())) return false;
                           if (box.Is("jxlc")) codestream = true;
                           // The part index follows the header; bit 31 marks the last part.
                           if (box.Is("jxlp")) {
                             const uint8_t* index = reader.GetBytes(box.pos + 8, 8);
                             if (index != nullptr && (index[0] & 0x80) != 0) codestream = true;
                           }
                           return true;
                         });
  if (walk.stop == iso_box::WalkStop::NoSize) return 0;  // a box to the end of the file, or damage
  const int64_t pos = walk.pos;
  if (!codestream) return 0;
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& JxlFamily() {
  static constexpr RawTypeDecl types[] = {
      {RAW_TYPE_JXL, RawCategory::Graphics, 27, u"JPEG XL image(.jxl)", u"JXL", 0},
  };
  static constexpr int32_t served0[] = {RAW_TYPE_JXL};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileJXLAnalyser>, RAW_TYPE_JXL, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"jxl", types, analysers};
  return family;
}

}  // namespace velmora
