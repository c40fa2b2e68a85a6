#include "raw/analysers/mp4_analyser.h"

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/ftyp_box.h"
#include "raw/analysers/heif_item_locations.h"
#include "raw/analysers/iso_box_walk.h"
#include "raw/analysers/movie_piece_search.h"

namespace velmora {

namespace {

bool StartsWith(std::string_view brand, std::string_view prefix) {
  return brand.substr(0, prefix.size()) == prefix;
}

// HEIF still pictures and sequences (HEVC coded, or the format's own brands).
bool IsHeifBrand(std::string_view brand) {
  for (const std::string_view b :
       {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"})
    if (brand == b) return true;
  return false;
}

// A HEIF or AVIF picture whose media data box has size 0 (it runs to the end of the file, as
// some writers leave it) ends where the box walk cannot see: where its last item ends, by the
// item locations of its metadata box.
void ExtendToLastItem(CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* box = reader.GetBytes(info.length, 8);
  if (box == nullptr || ReadBE32(ByteSpan(box, 8), 0) != 0u || !HasBytesAt(ByteSpan(box, 8), 4, "mdat"))
    return;
  const auto end = HeifItemsEnd(reader);
  if (end && *end > info.length + 8) info.length = *end;
}

}  // namespace

int32_t IsoBaseMediaType(const FtypBox& ftyp) {
  const std::string_view major = ftyp.majorBrand;
  if (major == "qt  ") return RAW_TYPE_QUICKTIME;
  if (StartsWith(major, "3gp") || StartsWith(major, "3g2") || StartsWith(major, "3ge") ||
      StartsWith(major, "3gg"))
    return RAW_TYPE_3GP;
  if (major == "M4A " || major == "M4B " || major == "M4P ") return RAW_TYPE_M4A;
  // Canon's raw pictures since 2018: moov (with Canon's metadata boxes), uuid boxes holding
  // XMP and the preview, then mdat with the pictures.
  if (major == "crx ") return RAW_TYPE_CR3;
  // AVIF files often carry the generic "mif1"/"msf1" as major brand and "avif" among the
  // compatible ones.
  if (major == "avif" || major == "avis" ||
      ((major == "mif1" || major == "msf1") && (HasBrand(ftyp, "avif") || HasBrand(ftyp, "avis"))))
    return RAW_TYPE_AVIF;
  if (IsHeifBrand(major)) return RAW_TYPE_HEIC;
  return RAW_TYPE_MP4;
}

FileMP4Analyser::FileMP4Analyser() { typeId = RAW_TYPE_MP4; }

// Any file type box: the brand only names the file, the box walk decides whether it is one.
void FileMP4Analyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("ftyp"), this, 4);
}

int32_t FileMP4Analyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const auto ftyp = ParseFtyp(s);
  if (!ftyp) return 0;
  // Where the box after ftyp lies in this sector, it must be one a file holds at its top.
  if (ftyp->size + 8 <= s.size() && !iso_box::IsTopLevelType(s.subspan(ftyp->size + 4, 4))) return 0;
  info.typeId = IsoBaseMediaType(*ftyp);
  return 1;
}

int32_t FileMP4Analyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  IRawFileAnalyser::MeasureLength(info, device);
  if (iso_box::MeasureFileLength(info, device, RawMaxFileSize()) == 0) return 0;
  if (info.typeId == RAW_TYPE_HEIC || info.typeId == RAW_TYPE_AVIF) ExtendToLastItem(info, device);
  // A clip whose media data is followed by foreign bytes may go on after them.
  FollowMoviePieces(info, device, RawPieceSearch());
  return 1;
}

// The types this family carves and the analysers that serve them. QuickTime and 3GPP files
// have analysers of their own (they also take movies that begin without a file type box);
// this one names those it claims by their brand all the same.
const RawAnalyserFamily& Mp4Family() {
  static constexpr RawTypeDecl types[] = {
      {RAW_TYPE_MP4, RawCategory::Multimedia, 8, u"MP4 Multimedia file(.mp4)", u"MP4", 117},
      {RAW_TYPE_M4A, RawCategory::Multimedia, 24, u"MPEG-4 audio(.m4a)", u"M4A", 0},
      {RAW_TYPE_HEIC, RawCategory::Graphics, 23, u"HEIF image(.heic/.heif)", u"HEIC", 0},
      {RAW_TYPE_AVIF, RawCategory::Graphics, 24, u"AV1 image(.avif)", u"AVIF", 0},
      {RAW_TYPE_CR3, RawCategory::Graphics, 26, u"Canon raw image(.cr3)", u"CR3", 0},
  };
  static constexpr int32_t served0[] = {RAW_TYPE_MP4, RAW_TYPE_M4A, RAW_TYPE_HEIC, RAW_TYPE_AVIF,
                                        RAW_TYPE_CR3};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileMP4Analyser>, RAW_TYPE_MP4, served0, served0}};
  static constexpr RawAnalyserFamily family{"mp4", types, analysers};
  return family;
}

}  // namespace velmora
