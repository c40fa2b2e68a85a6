/*
 * Holds the fixed table of carvable types and answers lookups by number or extension with a linear
 * walk over groups and entries, returning the first match. The tables are compile-time constants,
 * so returned pointers and spans stay valid for the whole process and nothing needs locking. Table
 * order is part of the behaviour, since it decides the first match and the order of AllTypeIds.
 * ShownExtensions derives further extensions from the display names, which makes the punctuation
 * of those names significant.
 */
#include "raw/raw_type_catalogue.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

// A new row needs a type number that no other group uses, because FindByType stops at the first
// hit, and one below RAW_TYPE_LIMIT, because the tree builder sizes its arrays by that limit. Rows
// are not sorted by number (76 stands before 75), so a binary search would fail here.
constexpr RawTypeEntry kMultimedia[] = {
    {1, u"3GP Multimedia file(.3gp)", u"3GP", 110},
    {5, u"Audio Streaming Format file(.asf)", u"ASF", 111},
    {6, u"AU file(.au)", u"AU", 112},
    {7, u"Audio Video Interleave file(.avi)", u"AVI", 113},
    {35, u"Musical Instrument Digital Interface file(.mid)", u"MID", 114},
    {39, u"MOV Multimedia file(.mov)", u"MOV", 115},
    {40, u"MP3 Music file(.mp3)", u"MP3", 116},
    {41, u"MP4 Multimedia file(.mp4)", u"MP4", 117},
    {57, u"ShockWave Flash file(.swf)", u"SWF", 118},
    {62, u"WAVE Multimedia file(.wav)", u"WAV", 119},
    {73, u"Macromedia Flash Video file(.flv)", u"FLV", 0},
    {74, u"OGG audio(.ogg)", u"OGG", 0},
    {76, u"Ogg video file(.ogv)", u"OGV", 0},
    {75, u"Ogg video file(.ogm)", u"OGM", 0},
    {77, u"matroska file(.mkv)", u"MKV", 0},
    {78, u"webm file(.webm)", u"WEBM", 0},
    {79, u"ebml file(.ebml)", u"EBML", 0},
    {80, u"Magic Lantern Video(.mlv)", u"MLV", 0},
    {81, u"Adaptive Multi-Rate(.amr)", u"AMR", 0},
    {84, u"Fruity Loop file(.flp)", u"FLP", 0},
    {85, u"FLAC audio(.flac)", u"FLAC", 0},
    {86, u"MPEG video file(.mpg/.vob)", u"MPG", 0},
    {89, u"Windows Media Audio(.wma)", u"WMA", 0},
    {90, u"MPEG-4 audio(.m4a)", u"M4A", 0},
};

// The text in the closing parentheses is parsed by ShownExtensions, so ".jpg.jpeg" in the JPEG row
// is what makes "jpeg" findable.
constexpr RawTypeEntry kGraphics[] = {
    {34, u"3d Studio Max file(.max)", u"MAX", 121},
    {4, u"Adobe Illustrator file(.ai)", u"AI", 123},
    {8, u"Bitmap file(.bmp)", u"BMP", 124},
    {10, u"COREL Draw file(.cdr)", u"CDR", 125},
    {13, u"Corel Draw Vector Image file(.cmx)", u"CMX", 127},
    {21, u"AutoCAD Drawing file(.dwg)", u"DWG", 130},
    {22, u"AutoCad DX File(.dxf)", u"DXF", 131},
    {23, u"Enhanced Metafile(.emf)", u"EMF", 132},
    {24, u"Encapsulated Postscript file(.eps)", u"EPS", 133},
    {26, u"Freehand 10 file(.fh11)", u"FH11", 134},
    {27, u"GIF graphics file(.gif)", u"GIF", 135},
    {31, u"Icon file(.ico)", u"ICO", 136},
    {32, u"JPEG Graphics file(.jpg.jpeg)", u"JPG", 137},
    {46, u"Portable Network Graphic file(.png)", u"PNG", 138},
    {49, u"Adobe Photoshop file(.psd)", u"PSD", 139},
    {15, u"Canon Raw graphics file(.crw)", u"CRW", 128},
    {69, u"Cannon raw image(.cr2)", u"CR2", 0},
    {71, u"Sony raw image(.arw)", u"ARW", 0},
    {72, u"Sony raw image(.sr2)", u"SR2", 0},
    {70, u"Cannon raw image(.dng)", u"DNG", 0},
    {59, u"Tagged Image File(.tif)", u"TIF", 143},
    {83, u"Cineon image file(.dpx)", u"DPX", 0},
};

constexpr RawTypeEntry kDocuments[] = {
    {20, u"Microsoft Word Document(.doc)", u"DOC", 144},
    {11, u"CHM file(.chm)", u"CHM", 161},
    {30, u"HTML Documents file(.htm/.html)", u"HTM", 146},
    {42, u"Microsoft Project file(.mpp)", u"MPP", 148},
    {44, u"Microsoft OneNote file(.one)", u"ONE", 149},
    {45, u"Adobe Portable Document(.pdf)", u"PDF", 150},
    {47, u"Microsoft PowerPoint Presentation file(.ppt)", u"PPT", 151},
    {48, u"Microsoft Publisher Document(.pub)", u"PUB", 152},
    {55, u"Rich Text Document(.rtf)", u"RTF", 153},
    {61, u"Microsoft Visio Drawing(.vsd)", u"VSD", 155},
    {66, u"Microsoft Excel XML Documents(.xls)", u"XLS", 158},
    {82, u"DjVu file(.djv)", u"DJV", 0},
};

constexpr RawTypeEntry kArchives[] = {
    {9, u"Cabinet file(.cab)", u"CAB", 160},          {28, u"GZIP compression file(.gz)", u"GZ", 163},
    {53, u"RAR compression file(.rar)", u"RAR", 165}, {58, u"TAR archive file(.tar)", u"TAR", 166},
    {67, u"Zip compression file(.zip)", u"ZIP", 167}, {68, u"7zip archive file(.7z)", u"7Z", 0},
    {87, u"BZIP2 compression file(.bz2)", u"BZ2", 0}, {88, u"XZ compression file(.xz)", u"XZ", 0},
};

constexpr RawTypeEntry kEmail[] = {
    {18, u"Outlook Express Email file(.dbx)", u"DBX", 168},
    {51, u"Outlook Email file(.pst)", u"PST", 169},
};

constexpr RawTypeEntry kDatabases[] = {
    {2, u"Access Project file(.adp)", u"ADP", 170},
    {36, u"Access Database file(.mdb)", u"MDB", 171},
};

// The spans point at the arrays above without copying them, so a row added there shows up here by
// itself; a new group also needs the array size raised.
constexpr std::array<RawTypeGroup, 6> kGroups = {{
    {u"Multimedia", 176, kMultimedia},
    {u"Graphics", 173, kGraphics},
    {u"Documents", 174, kDocuments},
    {u"Archives", 175, kArchives},
    {u"Email", 177, kEmail},
    {u"Databases and Financials", 178, kDatabases},
}};

char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Folds only a to z, independent of the locale, so a non-ASCII letter equals nothing but itself.
bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace

// Initialisation of a function-local static is thread-safe, so the first call may come from
// several threads at once.
const RawTypeCatalogue& RawTypeCatalogue::Instance() {
  static const RawTypeCatalogue catalogue;
  return catalogue;
}

std::span<const RawTypeGroup> RawTypeCatalogue::Groups() const { return kGroups; }

const RawTypeEntry* RawTypeCatalogue::FindByType(int32_t typeId) const {
  for (const auto& group : kGroups) {
    for (const auto& entry : group.entries) {
      if (entry.typeId == typeId) return &entry;
    }
  }
  return nullptr;
}

// Compares with the entry's own extension alone: "mpg" finds the MPEG row but "vob" gives null,
// although FindByShownExtension accepts both.
const RawTypeEntry* RawTypeCatalogue::FindByExtension(std::u16string_view extension) const {
  if (extension.empty()) return nullptr;
  for (const auto& group : kGroups) {
    for (const auto& entry : group.entries) {
      if (EqualIgnoringAsciiCase(entry.extension, extension)) return &entry;
    }
  }
  return nullptr;
}

// Accepts whatever FindByExtension does and more, because ShownExtensions lists the entry's own
// extension too. It builds a fresh list of strings for each entry it passes, so it costs more than
// the other lookups.
const RawTypeEntry* RawTypeCatalogue::FindByShownExtension(std::u16string_view extension) const {
  if (extension.empty()) return nullptr;
  for (const auto& group : kGroups) {
    for (const auto& entry : group.entries) {
      for (const auto& shown : ShownExtensions(entry)) {
        if (EqualIgnoringAsciiCase(shown, extension)) return &entry;
      }
    }
  }
  return nullptr;
}

std::vector<std::u16string> ShownExtensions(const RawTypeEntry& entry) {
  std::vector<std::u16string> out;
  auto add = [&out](std::u16string_view text) {
    std::u16string lower;
    for (char16_t c : text)
      lower.push_back((c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c);
    // Dropping empty pieces lets the splitter below cut at each separator without checks; dropping
    // repeats keeps the entry's own extension from appearing twice.
    if (!lower.empty() && std::find(out.begin(), out.end(), lower) == out.end()) out.push_back(lower);
  };
  add(entry.extension);
  const std::u16string_view name = entry.displayName;
  // Searching from the end picks the last parentheses, so earlier ones in a name do no harm. The
  // order test below also keeps the length close - open - 1 from wrapping around.
  const size_t open = name.rfind(u'(');
  const size_t close = name.rfind(u')');
  if (open != std::u16string_view::npos && close != std::u16string_view::npos && open < close) {
    const std::u16string_view inside = name.substr(open + 1, close - open - 1);
    size_t start = 0;
    for (size_t i = 0; i <= inside.size(); ++i) {
      // The end of the text counts as a separator, and it must be tested first because inside[i]
      // would be out of range there. For ".jpg.jpeg" the cuts fall at 0, 4 and 9 and give an empty
      // piece, "jpg" and "jpeg"; the first is dropped and "jpg" is already listed, leaving jpg and
      // jpeg.
      if (i == inside.size() || inside[i] == u'.' || inside[i] == u'/') {
        add(inside.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  return out;
}

// The order matters beyond display: the carving controller registers analysers in the order of
// rawTypeIds, and the first one to accept a sector claims it. Moving rows or groups can therefore
// change the type a file is recorded as.
std::vector<int32_t> RawTypeCatalogue::AllTypeIds() const {
  std::vector<int32_t> ids;
  for (const auto& group : kGroups) {
    for (const auto& entry : group.entries) ids.push_back(entry.typeId);
  }
  return ids;
}

}  // namespace velmora
