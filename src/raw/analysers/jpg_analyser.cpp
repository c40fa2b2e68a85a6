#include "raw/analysers/jpg_analyser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/analysers/iso_box_walk.h"
#include "raw/analysers/jpeg_fragment_search.h"
#include "raw/analysers/mpf_index.h"
#include "raw/analysers/piece_search_budget.h"
#include "raw/readers/byte_window_reader.h"
#include "raw/readers/range_reader.h"

namespace velmora {

namespace {

// Start of frame: baseline (C0), extended sequential (C1) and progressive (C2) Huffman
// pictures. A progressive picture has several scans, with tables between them; its
// entropy-coded data stuffs every FF with 00 like any other, so the first FF D9 after the
// first scan marker still ends it.
constexpr uint8_t MARKER_SOF0 = 0xC0;
constexpr uint8_t MARKER_SOF1 = 0xC1;
constexpr uint8_t MARKER_SOF2 = 0xC2;
constexpr uint8_t MARKER_SOS = 0xDA;   // start of scan
constexpr uint8_t MARKER_FILL = 0xFF;  // a fill byte before a marker

// The three header variants choose how strict the walk is about the frame it finds.
enum class JpegVariant { Jfif, Exif, Plain };

// A picture is followed through its pieces only when its scan data runs this far before the
// first foreign bytes. A real first piece holds at least a cluster of the picture; a header
// followed at once by other data (random bytes, an overwritten picture) gives the search
// nothing to check a continuation against, and trying thousands of them would sooner or later
// let noise pass for the rest of a small picture.
constexpr int64_t MIN_SCAN_BYTES_BEFORE_BREAK = 4096;

}  // namespace

// Only FF bytes matter, so the walk jumps from one to the next within each run of the window
// reader.
JpegImageEnd FindJpegImageEnd(ByteWindowReader& reader, int64_t scanPos, int64_t dataPos, uint32_t limit) {
  JpegImageEnd end;
  for (int64_t i = 0;;) {
    const WindowRun run = reader.GetRun(scanPos + i, 2);
    if (run.count <= 0) {
      end.end = scanPos + i + (reader.GetBytes(scanPos + i, 1) != nullptr ? 1 : 0);
      return end;
    }
    // Positions i .. i + count - 1 are below the limit; the one at the limit ends the file.
    const int64_t count = std::min(run.count, int64_t{limit} - i);
    for (int64_t k = 0; k < count; ++k) {
      const void* ff = std::memchr(run.bytes + k, 0xFF, static_cast<size_t>(count - k));
      if (ff == nullptr) break;
      k = static_cast<const uint8_t*>(ff) - run.bytes;
      const uint8_t next = run.bytes[k + 1];
      if (next == 0xD9) {
        end.end = scanPos + i + k + 2;
        return end;
      }
      if (end.foreignMarkerAt < 0 && scanPos + i + k >= dataPos && next != 0x00 && next != 0xFF &&
          (next < 0xD0 || next > 0xD7)) {
        end.foreignMarkerAt = scanPos + i + k;
      }
    }
    i += count;
    if (count < run.count) {
      end.end = scanPos + i + 2;
      return end;
    }
  }
}

FileJPGAnalyser::FileJPGAnalyser() { typeId = 32; }

void FileJPGAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\xFF\xD8\xFF\xE0"), this);
  AddSignature(table, SignatureBytes("\xFF\xD8\xFF\xE1"), this);
  AddSignature(table, SignatureBytes("\xFF\xD8\xFF\xDB"), this);
}

int32_t FileJPGAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  const bool quantTableFirst = HasBytesAt(s, 0, "\xFF\xD8\xFF\xDB");
  if (!HasBytesAt(s, 0, "\xFF\xD8\xFF\xE0") && !HasBytesAt(s, 0, "\xFF\xD8\xFF\xE1") && !quantTableFirst)
    return 0;
  if (!quantTableFirst && !HasTextAtIgnoringCase(s, 6, "JFIF") && !HasTextAtIgnoringCase(s, 6, "Exif"))
    return 0;
  info.typeId = 32;
  return 1;
}

namespace {

// The length by the marker walk and the first end-of-image marker; `searchWanted` tells
// whether the scan data holds foreign bytes far enough in for a piece search.
int32_t MeasurePlainly(const IRawFileAnalyser& analyser, CRawFileInfo& info, IStorageDev* device,
                       bool* searchWanted) {
  *searchWanted = false;
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* head = reader.GetBytes(0, 10);
  if (head == nullptr) return 0;
  const ByteSpan h(head, 10);
  JpegVariant variant = JpegVariant::Plain;
  if (HasTextAtIgnoringCase(h, 6, "JFIF")) {
    // JFIF requires the identifier in upper case, as the JFIF specification writes it.
    if (!HasBytesAt(h, 6, "JFIF")) return 0;
    variant = JpegVariant::Jfif;
  } else if (HasTextAtIgnoringCase(h, 6, "Exif")) {
    variant = JpegVariant::Exif;
  }

  int64_t pos = 2;
  const uint8_t* p = reader.GetBytes(pos, 2);
  if (p == nullptr || p[0] != 0xFF) return 0;
  uint8_t marker = p[1];
  bool frameSeen = false;
  bool sequential = false;  // one scan holds the whole picture
  uint16_t width = 0;
  uint16_t height = 0;
  // A header longer than the size limit is no picture we would list; the bound also keeps a
  // run of fill bytes on a large device from being walked for ever.
  const int64_t headerLimit = analyser.RawMaxFileSize();
  while (true) {
    if (marker == MARKER_SOS) {
      if (!frameSeen) return 0;  // lossless, arithmetic-coded and hierarchical are not measured
      const uint8_t* components = reader.GetBytes(pos + 4, 1);
      if (components == nullptr) return 0;
      if (variant == JpegVariant::Plain && *components != 3) return 0;
      break;
    }
    uint32_t segmentLength = 0;
    if (marker != MARKER_FILL) {
      const auto length = ReadBEAt<uint16_t>(reader, pos + 2);
      if (!length) return 0;
      segmentLength = *length;
    }
    if (marker >= MARKER_SOF0 && marker <= MARKER_SOF2) {
      // Frame header: precision, height, width, component count.
      const uint8_t* frame = reader.GetBytes(pos + 4, 6);
      if (frame == nullptr) return 0;
      const ByteSpan frameBytes(frame, 6);
      const uint8_t precision = frame[0];
      height = ReadBE16(frameBytes, 1).value_or(0);
      width = ReadBE16(frameBytes, 3).value_or(0);
      const uint8_t componentCount = frame[5];
      if (variant == JpegVariant::Exif && precision != 8) return 0;
      if (variant == JpegVariant::Plain && (precision != 8 || componentCount != 3)) return 0;
      frameSeen = true;
      sequential = marker == MARKER_SOF0 || marker == MARKER_SOF1;
    }
    pos += 2 + segmentLength;
    if (pos > headerLimit) return 0;
    p = reader.GetBytes(pos, 2);
    if (p == nullptr) return 0;
    marker = p[1];
  }
  const uint32_t limit = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3u;
  const auto scanLength = ReadBEAt<uint16_t>(reader, pos + 2);
  if (!scanLength) return 0;
  const int64_t dataPos = pos + 2 + *scanLength;
  const JpegImageEnd end = FindJpegImageEnd(reader, pos, dataPos, limit);
  info.length = end.end;
  *searchWanted =
      sequential && end.foreignMarkerAt - dataPos >= MIN_SCAN_BYTES_BEFORE_BREAK && analyser.RawPieceSearch();
  return 1;
}

}  // namespace

namespace {

// Motion photos (Google's and Samsung's phones) append the clip, an MP4, right after the
// still's end-of-image marker; the XMP of the still points at it. Where a file type box
// follows the picture and the clip's boxes walk to a proven end, the file goes on to it.
// The XMP names it (Google's GCamera:MicroVideo, later GCamera:MotionPhoto), so that a JPEG
// that merely ends at a sector boundary before an unrelated clip is not joined to it.
bool NamesMotionClip(IStorageDev* device, int64_t startSector, int64_t pictureLength) {
  constexpr int64_t XMP_SEARCH = int64_t{64} * 1024;
  std::vector<uint8_t> head(static_cast<size_t>(std::min(pictureLength, XMP_SEARCH)));
  RangeReader range(device, startSector);
  const int32_t read = range.ReadRange(head.data(), 0, static_cast<int32_t>(head.size()));
  const std::string_view text(reinterpret_cast<const char*>(head.data()),
                              static_cast<size_t>(std::max(read, 0)));
  return text.find("GCamera:MicroVideo") != std::string_view::npos ||
         text.find("GCamera:MotionPhoto") != std::string_view::npos;
}

void FollowMotionPhotoClip(const IRawFileAnalyser& analyser, CRawFileInfo& info, IStorageDev* device) {
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* head = reader.GetBytes(info.length, 8);
  if (head == nullptr || !HasBytesAt(ByteSpan(head, 8), 4, "ftyp")) return;
  if (!NamesMotionClip(device, info.startSector, info.length)) return;
  const auto end = iso_box::WalkToEnd(reader, analyser.RawMaxFileSize(), info.length);
  if (end && end->proven) info.length = end->length;
}

}  // namespace

int32_t FileJPGAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  const auto started = std::chrono::steady_clock::now();
  bool searchWanted = false;
  const int32_t measured = MeasurePlainly(*this, info, device, &searchWanted);
  if (measured != 0 && info.length > 0 && info.pieces.empty()) {
    // The further pictures of a multi-picture file follow the first; a motion clip, the last.
    if (const auto pictures = MultiPictureEnd(device, info.startSector, info.length)) info.length = *pictures;
    FollowMotionPhotoClip(*this, info, device);
  }
  const auto plain = std::chrono::steady_clock::now();
  AddPlainMeasureTime(plain - started);
  if (measured == 0 || !info.pieces.empty() || !searchWanted) return measured;
  // Bytes of something else inside the picture: it most likely goes on some clusters
  // further, after the files that were written between its pieces.
  JpegPieceSearchLimits limits;
  limits.maxTime = PieceSearchTimeLeft(PieceSearchAccount::Carving, limits.maxTime);
  if (limits.maxTime.count() > 0) {
    const JpegPieceSearchResult found = SearchJpegPieces(device, info.startSector, limits);
    if (found.found) {
      info.length = found.length;
      info.pieces = found.pieces;
    }
    AddPieceSearchTime(PieceSearchAccount::Carving, std::chrono::steady_clock::now() - plain);
  }
  return measured;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& JpegFamily() {
  static constexpr RawTypeDecl types[] = {
      {32, RawCategory::Graphics, 13, u"JPEG Graphics file(.jpg.jpeg)", u"JPG", 137},
  };
  static constexpr int32_t served0[] = {32};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileJPGAnalyser>, 32, served0, std::span<const int32_t>{}}};
  static constexpr RawAnalyserFamily family{"jpg", types, analysers};
  return family;
}

}  // namespace velmora
