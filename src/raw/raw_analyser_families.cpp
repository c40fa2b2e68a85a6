// The one list of analyser families. Each family declares its own types and analysers in its
// own file; the order here is the order in which a type number served by two families would
// make their analysers (none does today), and the order of the unlisted numbers' lookups.
#include "raw/analysers/3gp_analyser.h"
#include "raw/analysers/7z_analyser.h"
#include "raw/analysers/aac_analyser.h"
#include "raw/analysers/amr_analyser.h"
#include "raw/analysers/asf_analyser.h"
#include "raw/analysers/au_analyser.h"
#include "raw/analysers/bmp_analyser.h"
#include "raw/analysers/bz2_analyser.h"
#include "raw/analysers/cab_analyser.h"
#include "raw/analysers/camera_raw_files.h"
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
#include "raw/analysers/jxl_analyser.h"
#include "raw/analysers/mdb_analyser.h"
#include "raw/analysers/mid_analyser.h"
#include "raw/analysers/mkv_analyser.h"
#include "raw/analysers/mlv_analyser.h"
#include "raw/analysers/mov_analyser.h"
#include "raw/analysers/mp3_analyser.h"
#include "raw/analysers/mp4_analyser.h"
#include "raw/analysers/mpg_analyser.h"
#include "raw/analysers/mxf_analyser.h"
#include "raw/analysers/ogg_analyser.h"
#include "raw/analysers/ole_analyser.h"
#include "raw/analysers/one_analyser.h"
#include "raw/analysers/pdf_analyser.h"
#include "raw/analysers/png_analyser.h"
#include "raw/analysers/psd_analyser.h"
#include "raw/analysers/pst_analyser.h"
#include "raw/analysers/raf_analyser.h"
#include "raw/analysers/rar_analyser.h"
#include "raw/analysers/raw_type_registration.h"
#include "raw/analysers/riff_analyser.h"
#include "raw/analysers/rtf_analyser.h"
#include "raw/analysers/sqlite_analyser.h"
#include "raw/analysers/swf_analyser.h"
#include "raw/analysers/tar_analyser.h"
#include "raw/analysers/tif_analyser.h"
#include "raw/analysers/tiff_files.h"
#include "raw/analysers/ts_analyser.h"
#include "raw/analysers/xz_analyser.h"
#include "raw/analysers/zip_analyser.h"

namespace velmora {

// Gives callers a view of the family list without copying it or passing on ownership.
// CreateAnalysersForType collects from every family in this order, while AnalyserCoversType stops
// at the first declaration that has the wanted own type and lists covered types, so position
// decides between two such declarations. A family left out of the array is reached by neither: its
// declarations make no analysers, and its covered types are not consulted.
std::span<const RawAnalyserFamily* const> RawAnalyserFamilies() {
  // Static, because the returned span only points at the array and a local one would be gone
  // before the caller read it. The family functions run when the list is first asked for, and the
  // language lets one thread fill the array while others wait. None of them may call
  // RawAnalyserFamilies in turn, since entering the initialisation again is undefined behaviour.
  // The array keeps addresses, so each function must return a reference to an object that outlives
  // every use of the list.
  static const RawAnalyserFamily* const families[] = {
      &Iso3gpFamily(),
      &AsfFamily(),
      &AuFamily(),
      &RiffFamily(),
      &MidiFamily(),
      &QuickTimeFamily(),
      &Mp3Family(),
      &Mp4Family(),
      &FlashFamily(),
      &FlashVideoFamily(),
      &OggFamily(),
      &MatroskaFamily(),
      &MagicLanternFamily(),
      &AmrFamily(),
      &FruityLoopFamily(),
      &FlacFamily(),
      &AacFamily(),
      &MpegFamily(),
      &TransportStreamFamily(),
      &MxfFamily(),
      &CompoundFamily(),
      &PdfFamily(),
      &BmpFamily(),
      &DwgFamily(),
      &DxfFamily(),
      &EmfFamily(),
      &EpsFamily(),
      &FreehandFamily(),
      &GifFamily(),
      &IconFamily(),
      &JpegFamily(),
      &JxlFamily(),
      &PngFamily(),
      &PhotoshopFamily(),
      &CanonCrwFamily(),
      &TiffRawFamily(),
      &CameraRawFamily(),
      &RafFamily(),
      &TiffFamily(),
      &DpxFamily(),
      &ChmFamily(),
      &HtmlFamily(),
      &OneNoteFamily(),
      &RtfFamily(),
      &DjvuFamily(),
      &CabinetFamily(),
      &GzipFamily(),
      &RarFamily(),
      &TarFamily(),
      &ZipFamily(),
      &SevenZipFamily(),
      &Bzip2Family(),
      &XzFamily(),
      &OutlookExpressFamily(),
      &OutlookFamily(),
      &AccessFamily(),
      &SqliteFamily(),
  };
  // The span takes its length from the array, so a new family needs its include and one entry
  // here, with no count to keep in step.
  return families;
}

}  // namespace velmora
