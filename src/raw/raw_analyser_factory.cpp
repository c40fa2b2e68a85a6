/*
 * Maps RAW type numbers to analysers in two directions. CreateAnalysersForType builds fresh
 * analysers for a chosen number, and AnalyserCoversType tells from an existing analyser's own
 * number whether it already serves another. The registry asks the second before calling the first,
 * so that a number already served adds nothing. The two mappings are written out separately, so a
 * change to which numbers share an analyser touches both.
 */
#include "raw/raw_analyser_factory.h"

#include <algorithm>
#include <initializer_list>

#include "raw/analysers/3gp_analyser.h"
#include "raw/analysers/7z_analyser.h"
#include "raw/analysers/amr_analyser.h"
#include "raw/analysers/asf_analyser.h"
#include "raw/analysers/au_analyser.h"
#include "raw/analysers/bmp_analyser.h"
#include "raw/analysers/bz2_analyser.h"
#include "raw/analysers/cab_analyser.h"
#include "raw/analysers/chm_analyser.h"
#include "raw/analysers/crw_analyser.h"
#include "raw/analysers/dbx_analyser.h"
#include "raw/analysers/djv_analyser.h"
#include "raw/analysers/dpx_analyser.h"
#include "raw/analysers/dwg_analyser.h"
#include "raw/analysers/dxf_analyser.h"
#include "raw/analysers/emf_analyser.h"
#include "raw/analysers/eps_analyser.h"
#include "raw/analysers/fh11_analyser.h"
#include "raw/analysers/flac_analyser.h"
#include "raw/analysers/flp_analyser.h"
#include "raw/analysers/flv_analyser.h"
#include "raw/analysers/gif_analyser.h"
#include "raw/analysers/gz_analyser.h"
#include "raw/analysers/htm_analyser.h"
#include "raw/analysers/ico_analyser.h"
#include "raw/analysers/jpg_analyser.h"
#include "raw/analysers/low_doc_analyser.h"
#include "raw/analysers/mdb_analyser.h"
#include "raw/analysers/mid_analyser.h"
#include "raw/analysers/mkv_analyser.h"
#include "raw/analysers/mlv_analyser.h"
#include "raw/analysers/mov_analyser.h"
#include "raw/analysers/mp3_analyser.h"
#include "raw/analysers/mp4_analyser.h"
#include "raw/analysers/mpg_analyser.h"
#include "raw/analysers/ogg_analyser.h"
#include "raw/analysers/ole_analyser.h"
#include "raw/analysers/one_analyser.h"
#include "raw/analysers/pdf_analyser.h"
#include "raw/analysers/png_analyser.h"
#include "raw/analysers/psd_analyser.h"
#include "raw/analysers/pst_analyser.h"
#include "raw/analysers/rar_analyser.h"
#include "raw/analysers/riff_analyser.h"
#include "raw/analysers/rtf_analyser.h"
#include "raw/analysers/swf_analyser.h"
#include "raw/analysers/tar_analyser.h"
#include "raw/analysers/tif_analyser.h"
#include "raw/analysers/tiff_files.h"
#include "raw/analysers/unicode_htm_analyser.h"
#include "raw/analysers/xz_analyser.h"
#include "raw/analysers/zip_analyser.h"

namespace velmora {

namespace {

using AnalyserList = std::vector<std::unique_ptr<IRawFileAnalyser>>;

// The comma fold runs push_back from left to right, so the order of the template arguments is the
// order of the list. A unique_ptr cannot be copied, which rules out filling the vector from a
// braced list. Each class passed here needs a default constructor.
template <typename... Analysers>
AnalyserList Make() {
  AnalyserList list;
  (list.push_back(std::make_unique<Analysers>()), ...);
  return list;
}

bool OneOf(int32_t value, std::initializer_list<int32_t> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// The compound-document kinds: Access project, Word, 3ds Max, unrecognised, Project,
// PowerPoint, Publisher, Visio, Excel and the other office suites' kinds.
constexpr std::initializer_list<int32_t> COMPOUND_TYPES = {2,  20, 34, 38, 42, 43, 47,
                                                           48, 52, 56, 61, 63, 64, 66};

}  // namespace

// The shared groups are tested first and return at once, so the switch sees only numbers outside
// them. The caller owns the new analysers; nothing is remembered between calls, so asking twice
// for one number gives two separate sets.
AnalyserList CreateAnalysersForType(int32_t typeId) {
  // 20 is also in COMPOUND_TYPES, so this test has to come first; after the next one it would
  // never be reached and FileLowDocAnalyser would be left out.
  if (typeId == 20) return Make<FileOLEAnalyser, FileLowDocAnalyser>();
  if (OneOf(typeId, COMPOUND_TYPES)) return Make<FileOLEAnalyser>();
  if (OneOf(typeId, {3, 7, 10, 12, 13, 16, 54, 62})) return Make<FileRIFFAnalyser>();
  if (OneOf(typeId, {4, 45})) return Make<FilePDFAnalyser>();
  // TiffFiles takes the chosen number in its constructor, which Make cannot pass on, so the list
  // is filled by hand.
  if (OneOf(typeId, {69, 70, 71, 72})) {
    AnalyserList list;
    list.push_back(std::make_unique<TiffFiles>(typeId));
    return list;
  }
  if (OneOf(typeId, {74, 75, 76})) return Make<FileAnalyser_ogg>();
  if (OneOf(typeId, {77, 78, 79})) return Make<FileAnalyser_mkv>();
  if (OneOf(typeId, {5, 89})) return Make<FileASFAnalyser>();
  if (OneOf(typeId, {41, 90})) return Make<FileMP4Analyser>();
  switch (typeId) {
    case 1:
      return Make<File3GPAnalyser>();
    case 6:
      return Make<FileAUAnalyser>();
    case 8:
      return Make<FileBMPAnalyser>();
    case 9:
      return Make<FileCABAnalyser>();
    case 11:
      return Make<FileCHMAnalyser>();
    case 15:
      return Make<FileCRWAnalyser>();
    case 18:
      return Make<FileDBXAnalyser>();
    case 21:
      return Make<FileDWGAnalyser>();
    case 22:
      return Make<FileDXFAnalyser>();
    case 23:
      return Make<FileEMFAnalyser>();
    case 24:
      return Make<FileEPSAnalyser>();
    case 26:
      return Make<FileFH11Analyser>();
    case 27:
      return Make<FileGIFAnalyser>();
    case 28:
      return Make<FileGZAnalyser>();
    case 30:
      return Make<FileHTMAnalyser, FileUnicodeHTMAnalyser>();
    case 31:
      return Make<FileICOAnalyser>();
    case 32:
      return Make<FileJPGAnalyser>();
    case 35:
      return Make<FileMIDAnalyser>();
    case 36:
      return Make<FileMDBAnalyser>();
    case 39:
      return Make<FileMOVAnalyser>();
    case 40:
      return Make<FileMP3Analyser>();
    case 44:
      return Make<FileONEAnalyser>();
    case 46:
      return Make<FilePNGAnalyser>();
    case 49:
      return Make<FilePSDAnalyser>();
    case 51:
      return Make<FilePSTAnalyser>();
    case 53:
      return Make<FileRARAnalyser>();
    case 55:
      return Make<FileRTFAnalyser>();
    case 57:
      return Make<FileSWFAnalyser>();
    case 58:
      return Make<FileTARAnalyser>();
    case 59:
      return Make<FileTIFAnalyser>();
    case 67:
      return Make<FileZIPAnalyser>();
    case 68:
      return Make<File7zAnalyser>();
    case 73:
      return Make<FileAnalyser_flv>();
    case 80:
      return Make<FileAnalyser_mlv>();
    case 81:
      return Make<FileAnalyser_amr>();
    case 82:
      return Make<FileAnalyser_djv>();
    case 83:
      return Make<FileAnalyser_dpx>();
    case 84:
      return Make<FileAnalyser_flp>();
    case 85:
      return Make<FileFLACAnalyser>();
    case 86:
      return Make<FileMPGAnalyser>();
    case 87:
      return Make<FileBZ2Analyser>();
    case 88:
      return Make<FileXZAnalyser>();
    // An unlisted number such as 14 yields an empty list, and the registry's loop then adds
    // nothing.
    default:
      return {};
  }
}

// ownType comes from an analyser already made, typeId from the selection. The relation runs one
// way: 45 covers 4, but an own type of 4 would cover only 4. A sibling number counts as covered
// only through a case here, since the default asks for equality.
bool AnalyserCoversType(int32_t ownType, int32_t typeId) {
  switch (ownType) {
    // -1 is the typeId an IRawFileAnalyser starts with. Without this case the default would
    // compare -1 with -1 and report a match for a typeId of -1.
    case -1:
      return false;
    // Own type 43 stands for the whole list, so once such an analyser is registered, choosing 61
    // or 66 adds no second one.
    case 43:
      return OneOf(typeId, COMPOUND_TYPES);
    case 45:
      return typeId == 4 || typeId == 45;
    case 41:  // MP4: video (41) or audio (90, M4A)
      return typeId == 41 || typeId == 90;
    case 74:
      return OneOf(typeId, {74, 75, 76});
    case 77:
      return OneOf(typeId, {77, 78, 79});
    default:
      return ownType == typeId;
  }
}

}  // namespace velmora
