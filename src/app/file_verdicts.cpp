#include "app/file_verdicts.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/content_checks.h"
#include "app/movie_sample_check.h"
#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"
#include "filetree/utf.h"
#include "raw/analysers/mp4_analyser.h"
#include "raw/analysers/riff_analyser.h"
#include "raw/raw_analyser_factory.h"
#include "raw/raw_type_catalogue.h"
#include "raw/signature_index.h"
#include "scan/helper_thread.h"
#include "scan/raw_file_info.h"
#include "storage/devices/locked_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {

namespace {

constexpr int32_t TYPE_AVI = 7;
constexpr int32_t TYPE_DOC = 20;
constexpr int32_t TYPE_GZIP = 28;
constexpr int32_t TYPE_PPT = 47;
constexpr int32_t TYPE_WAV = 62;
constexpr int32_t TYPE_XLS = 66;
constexpr int32_t TYPE_OGG = 74;
constexpr int32_t TYPE_FLAC = 85;

struct CheckedFormat {
  int32_t typeId;
  std::string_view name;
};

// The formats whose analysers prove a file's end by its structure, so that a measured length
// other than the file's size means the content is not the file any more.
constexpr CheckedFormat CHECKED_FORMATS[] = {
    {32, "JPEG"},
    {46, "PNG"},
    {67, "ZIP"},
    {45, "PDF"},
    {RAW_TYPE_MP4, "MP4"},
    {39, "MOV"},
    // Their analysers walk the structure to its end (FLAC's proves every frame by its CRC-16);
    // the content checks add CRCs, chunk trees and sector chains.
    {TYPE_GZIP, "gzip"},
    {TYPE_OGG, "Ogg"},
    {TYPE_FLAC, "FLAC"},
    {TYPE_WAV, "WAV"},
    {TYPE_AVI, "AVI"},
    {RAW_TYPE_WEBP, "WebP"},
    {TYPE_DOC, "DOC"},
    {TYPE_XLS, "XLS"},
    {TYPE_PPT, "PPT"},
};

// Formats whose files may carry bytes of their own after the structure ends (a phone's trailer
// after a JPEG, an update appended to a PDF): a live file's trailing data is its own.
bool AllowsTrailer(int32_t typeId) {
  return typeId == 32 || typeId == 46 || typeId == 67 || typeId == 45 || typeId == RAW_TYPE_MP4 ||
         typeId == 39;
}

// Text has no analyser: its check is that it decodes.
constexpr std::u16string_view TEXT_EXTENSIONS[] = {u"txt", u"csv", u"log", u"md", u"ini", u"srt", u"json"};

// The JPEG, PNG and ZIP checks read the whole file; larger files keep the analyser's verdict.
constexpr int64_t MAX_DEEP_CHECK_BYTES = int64_t{256} << 20;

const CheckedFormat* FormatByName(IFileProperties* p) {
  if (p == nullptr || p->GetName() == nullptr) return nullptr;
  const std::u16string_view name(p->GetName());
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot + 1 >= name.size()) return nullptr;
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByShownExtension(name.substr(dot + 1));
  if (entry == nullptr) return nullptr;
  for (const CheckedFormat& format : CHECKED_FORMATS) {
    if (format.typeId == entry->typeId) return &format;
  }
  return nullptr;
}

// The short format name a carved or named file's extension gives, checked or not ("GIF").
std::string FormatNameOf(IFileProperties* p) {
  if (const CheckedFormat* format = FormatByName(p)) return std::string(format->name);
  if (p == nullptr || p->GetName() == nullptr) return {};
  const std::u16string_view name(p->GetName());
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot + 1 >= name.size()) return {};
  const RawTypeEntry* entry = RawTypeCatalogue::Instance().FindByShownExtension(name.substr(dot + 1));
  return entry ? Utf16ToUtf8(std::u16string(entry->extension)) : std::string();
}

// The bytes of one file, as a device of its own: sector i is the file's sector i, read
// through its extents from the source; sparse runs read as zeros; reads past the file's last
// sector (or past what its extents hold) fail, as past the end of any device.
class FileExtentDev : public IStorageDev {
 public:
  FileExtentDev(CFileNode* node, IStorageDev* source) : source_(source) {
    IFileProperties* p = node->GetProperties();
    IDataRunList* list = p ? p->GetDataRunList() : nullptr;
    uint64_t volumeStart = 0;
    int32_t sectorsPerCluster = 0;
    if (list == nullptr || list->IsResident() || p->GetSize() <= 0 ||
        !node->GetVolumeLocation(&volumeStart, &sectorsPerCluster) || sectorsPerCluster <= 0 ||
        volumeStart > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return;
    }
    const int64_t wanted = (p->GetSize() + SECTOR_SIZE - 1) / SECTOR_SIZE;
    for (const DataRun& run : list->GetRuns()) {
      if (sectors_ >= wanted) break;
      int64_t runSectors = 0;
      if (run.clusterCount <= 0 || __builtin_mul_overflow(run.clusterCount, sectorsPerCluster, &runSectors)) {
        return;  // a broken list: nothing can be judged by it
      }
      Piece piece{sectors_, 0, std::min(runSectors, wanted - sectors_), run.IsSparse()};
      if (!piece.sparse) {
        int64_t offset = 0;
        if (run.startCluster < 0 || __builtin_mul_overflow(run.startCluster, sectorsPerCluster, &offset) ||
            __builtin_add_overflow(static_cast<int64_t>(volumeStart), offset, &piece.sourceSector)) {
          return;
        }
      }
      pieces_.push_back(piece);
      sectors_ += piece.count;
    }
    valid_ = sectors_ > 0;
  }

  bool Valid() const { return valid_; }

  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    if (start < 0 || count < 0 || start > sectors_ || count > sectors_ - start) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), start,
                               [](int64_t sector, const Piece& piece) { return sector < piece.fileSector; });
    if (it != pieces_.begin()) --it;
    while (count > 0 && it != pieces_.end()) {
      const int64_t inPiece = start - it->fileSector;
      const int64_t n = std::min(count, it->count - inPiece);
      if (it->sparse) {
        std::memset(out, 0, static_cast<size_t>(n * SECTOR_SIZE));
      } else if (!source_->ReadSectors(out, it->sourceSector + inPiece, n)) {
        return false;
      }
      out += n * SECTOR_SIZE;
      start += n;
      count -= n;
      ++it;
    }
    return count == 0;
  }
  int64_t GetSectorCount() override { return sectors_; }
  int GetDeviceType() override { return DEV_VOLUME; }

 private:
  struct Piece {
    int64_t fileSector;
    int64_t sourceSector;
    int64_t count;
    bool sparse;
  };
  IStorageDev* source_;
  std::vector<Piece> pieces_;
  int64_t sectors_ = 0;
  bool valid_ = false;
};

bool ReadBytes(FileExtentDev& dev, int64_t length, std::vector<uint8_t>& bytes) {
  const int64_t sectors = (length + SECTOR_SIZE - 1) / SECTOR_SIZE;
  bytes.resize(static_cast<size_t>(sectors * SECTOR_SIZE));
  if (!dev.ReadSectors(bytes.data(), 0, sectors)) return false;
  bytes.resize(static_cast<size_t>(length));
  return true;
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool IsZeroSector(const uint8_t* p) {
  static const std::array<uint8_t, SECTOR_SIZE> zeros{};
  return std::memcmp(p, zeros.data(), SECTOR_SIZE) == 0;
}

// Markers that may stand between the scans of a progressive picture, or end it.
bool MayFollowScan(uint8_t marker) {
  return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDD || marker == 0xDA ||
         marker == 0xFE || marker == 0xD9 || (marker >= 0xE0 && marker <= 0xEF);
}

// Where a JPEG's bytes stop being a JPEG, or -1. Entropy-coded data stuffs every FF with 00,
// so an FF followed by a byte that is neither 00, a restart marker nor a marker that may
// follow a scan comes from something else; and encoders never write a whole sector of zeros
// there, so a zeroed sector inside scan data is a hole in the picture.
int64_t JpegDamageAt(const std::vector<uint8_t>& b) {
  const int64_t n = static_cast<int64_t>(b.size());
  int64_t pos = 2;
  bool afterScan = false;
  while (pos + 4 <= n) {
    if (b[pos] != 0xFF) return pos;
    const uint8_t marker = b[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0xD9) return -1;
    if (afterScan && !MayFollowScan(marker)) return pos;
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      pos += 2;
      continue;
    }
    const int64_t length = Be16(&b[pos + 2]);
    if (length < 2) return pos;
    pos += 2 + length;
    if (marker != 0xDA) continue;
    const int64_t dataStart = pos;
    while (pos + 1 < n) {
      if (b[pos] != 0xFF) {
        ++pos;
        continue;
      }
      const uint8_t next = b[pos + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        pos += 2;
      } else if (next == 0xFF) {
        ++pos;
      } else {
        break;
      }
    }
    for (int64_t s = (dataStart + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE; s + SECTOR_SIZE <= pos;
         s += SECTOR_SIZE) {
      if (IsZeroSector(&b[s])) return s;
    }
    afterScan = true;
  }
  return -1;
}

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint32_t Le32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Crc32(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

// Where a PNG's chunks stop holding their own CRC (over the type and the data), or -1. The
// analyser follows the chunk lengths to IEND; a zeroed or foreign block inside the picture's
// data keeps those lengths and breaks only the CRC of the chunk it lies in.
int64_t PngDamageAt(const std::vector<uint8_t>& b) {
  const int64_t n = static_cast<int64_t>(b.size());
  int64_t pos = 8;
  while (pos + 12 <= n) {
    const int64_t length = Be32(&b[pos]);
    if (length > n - pos - 12) return pos;
    if (Crc32(&b[pos + 4], static_cast<size_t>(length + 4)) != Be32(&b[pos + 8 + length])) return pos;
    if (std::memcmp(&b[pos + 4], "IEND", 4) == 0) return -1;
    pos += 12 + length;
  }
  return -1;
}

// Whether `size` bytes of deflate data inflate to `expected` bytes whose CRC is `crc`.
bool InflatesTo(const uint8_t* data, size_t size, uint32_t expected, uint32_t crc) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  std::vector<uint8_t> out(size_t{64} << 10);
  uLong sum = crc32(0L, Z_NULL, 0);
  uint64_t produced = 0;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t got = out.size() - stream.avail_out;
    sum = crc32(sum, out.data(), static_cast<uInt>(got));
    produced += got;
    if (status == Z_OK && got == 0 && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END && produced == expected && static_cast<uint32_t>(sum) == crc;
}

// Where a ZIP's first entry that fails its CRC starts, or -1. Entries whose sizes and CRC
// follow their data (flag bit 3) or that are neither stored nor deflated are not checked
// here; the walk stops at the central directory.
int64_t ZipDamageAt(const std::vector<uint8_t>& b) {
  const int64_t n = static_cast<int64_t>(b.size());
  int64_t pos = 0;
  while (pos + 30 <= n && Le32(&b[pos]) == 0x04034B50) {
    const uint16_t flags = Le16(&b[pos + 6]);
    const uint16_t method = Le16(&b[pos + 8]);
    const uint32_t crc = Le32(&b[pos + 14]);
    const int64_t packed = Le32(&b[pos + 18]);
    const uint32_t unpacked = Le32(&b[pos + 22]);
    const int64_t data = pos + 30 + Le16(&b[pos + 26]) + Le16(&b[pos + 28]);
    if ((flags & 0x08) != 0 || packed == 0xFFFFFFFF) return -1;
    if (data > n || packed > n - data) return pos;
    if (method == 0 && (packed != unpacked || Crc32(&b[data], static_cast<size_t>(packed)) != crc))
      return pos;
    if (method == 8 && !InflatesTo(&b[data], static_cast<size_t>(packed), unpacked, crc)) return pos;
    pos = data + packed;
  }
  return -1;
}

// Where the content stops being the format by its own checks beyond the analyser's, or -1.
int64_t DamageAt(int32_t typeId, const std::vector<uint8_t>& bytes) {
  switch (typeId) {
    case 32:
      return JpegDamageAt(bytes);
    case 46:
      return PngDamageAt(bytes);
    case 67:
      return ZipDamageAt(bytes);
    case TYPE_GZIP:
      return GzipDamageAt(bytes);
    case TYPE_OGG:
      return OggDamageAt(bytes);
    case TYPE_WAV:
    case TYPE_AVI:
    case RAW_TYPE_WEBP:
      return RiffDamageAt(bytes);
    case TYPE_DOC:
    case TYPE_XLS:
    case TYPE_PPT:
      return OleDamageAt(bytes);
    case RAW_TYPE_MP4:
    case 39:
      return MovieSampleDamageAt(bytes);
    default:
      return -1;
  }
}

bool HasDeepCheck(int32_t typeId) {
  switch (typeId) {
    case 32:
    case 46:
    case 67:
    case TYPE_GZIP:
    case TYPE_OGG:
    case TYPE_WAV:
    case TYPE_AVI:
    case RAW_TYPE_WEBP:
    case TYPE_DOC:
    case TYPE_XLS:
    case TYPE_PPT:
    case RAW_TYPE_MP4:
    case 39:
      return true;
    default:
      return false;
  }
}

bool IsTextName(IFileProperties* p) {
  if (p == nullptr || p->GetName() == nullptr) return false;
  const std::u16string_view name(p->GetName());
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  const std::u16string_view extension = name.substr(dot + 1);
  return std::any_of(std::begin(TEXT_EXTENSIONS), std::end(TEXT_EXTENSIONS), [&](std::u16string_view known) {
    return known.size() == extension.size() &&
           std::equal(known.begin(), known.end(), extension.begin(),
                      [](char16_t a, char16_t b) { return a == (b >= u'A' && b <= u'Z' ? b + 32 : b); });
  });
}

// A text file is intact when it decodes, damaged where foreign bytes start; some other 8-bit
// encoding cannot be judged.
VerdictResult JudgeText(FileExtentDev& dev, int64_t size) {
  if (size > MAX_DEEP_CHECK_BYTES) return {FileVerdict::Unchecked, NoCheckReason()};
  std::vector<uint8_t> bytes;
  if (!ReadBytes(dev, size, bytes)) return {FileVerdict::Damaged, UnreadableReason()};
  const TextResult text = CheckText(bytes);
  switch (text.check) {
    case TextCheck::Decodes:
      return {FileVerdict::Intact, ValidatesReason("text")};
    case TextCheck::Broken:
      return {FileVerdict::Damaged, DataEndsReason("text", text.at, size)};
    case TextCheck::OtherEncoding:
      break;
  }
  return {FileVerdict::Unchecked, NoCheckReason()};
}

// The measured length of the file's content by `format`'s analysers, or nullopt when none
// claims its first sector. Zero when the structure cannot be followed.
std::optional<int64_t> Measure(const CheckedFormat& format, FileExtentDev& dev, const uint8_t* sector) {
  for (const auto& analyser : CreateAnalysersForType(format.typeId)) {
    std::vector<SignatureEntry> table;
    analyser->AddSignatures(table);
    const bool matches = std::any_of(table.begin(), table.end(), [&](const SignatureEntry& e) {
      return SignatureIndex::Matches(e, sector);
    });
    if (!matches) continue;
    CRawFileInfo info;
    if (analyser->CheckHeader(sector, info, nullptr) == 0) continue;
    info.startSector = 0;
    info.analyser = analyser.get();
    info.analyserTypeId = analyser->GetTypeId();
    try {
      if (info.length == 0) analyser->MeasureLength(info, &dev);
    } catch (...) {
      info.length = 0;
    }
    // A piece search that found the rest elsewhere means the file's own extents broke off
    // where its first piece ends.
    if (!info.pieces.empty()) return info.pieces.front().length;
    return info.length;
  }
  return std::nullopt;
}

// `live`: the file system still holds the file, so bytes after its format's end are its own
// (a phone's trailer after a JPEG); a deleted file's are more likely another file's.
VerdictResult Judge(const CheckedFormat& format, FileExtentDev& dev, int64_t measured, int64_t size,
                    bool live) {
  if (measured <= 0) return {FileVerdict::Damaged, BrokenStructureReason(format.name)};
  if (measured > size) return {FileVerdict::Damaged, DataRunsPastReason(format.name, size)};
  const bool deep = HasDeepCheck(format.typeId) && size <= MAX_DEEP_CHECK_BYTES;
  std::vector<uint8_t> bytes;
  if (measured < size || deep) {
    if (!ReadBytes(dev, size, bytes)) return {FileVerdict::Damaged, UnreadableReason()};
  }
  // Zeros after a proven end are padding (a camera rounds its files up); anything else there
  // is data the format does not account for.
  const bool trailing =
      measured < size && std::any_of(bytes.begin() + measured, bytes.end(), [](uint8_t c) { return c != 0; });
  if (trailing && (!live || !AllowsTrailer(format.typeId)))
    return {FileVerdict::Damaged, DataEndsReason(format.name, measured, size)};
  if (deep) {
    bytes.resize(static_cast<size_t>(measured));
    const int64_t at = DamageAt(format.typeId, bytes);
    if (at >= 0) return {FileVerdict::Damaged, DataEndsReason(format.name, at, size)};
  }
  if (trailing) return {FileVerdict::Intact, TrailingDataReason(format.name, measured, size)};
  return {FileVerdict::Intact, ValidatesReason(format.name)};
}

}  // namespace

void VerdictCounts::Add(FileVerdict verdict) {
  switch (verdict) {
    case FileVerdict::Intact:
      ++intact;
      break;
    case FileVerdict::Damaged:
      ++damaged;
      break;
    case FileVerdict::Overwritten:
      ++overwritten;
      break;
    case FileVerdict::Unchecked:
      ++unchecked;
      break;
  }
}

void FileVerdicts::Set(CFileNode* node, VerdictResult result) {
  counts_.Add(result.verdict);
  node->verdict = std::make_unique<VerdictResult>(std::move(result));
}

std::string_view CheckedFormatOf(CFileNode* node) {
  const CheckedFormat* format = node ? FormatByName(node->GetProperties()) : nullptr;
  return format ? format->name : std::string_view();
}

VerdictResult CheckFileContent(CFileNode* node, IStorageDev* device) {
  IFileProperties* p = node ? node->GetProperties() : nullptr;
  if (p == nullptr || device == nullptr || node->IsFolder()) return {FileVerdict::Unchecked, NoCheckReason()};
  const CheckedFormat* format = FormatByName(p);
  const bool text = format == nullptr && IsTextName(p);
  // Compressed data on the disk is not the file's bytes.
  if ((format == nullptr && !text) || (p->GetAttributes() & (ATTR_COMPRESSED | ATTR_ENCRYPTED)) != 0) {
    return {FileVerdict::Unchecked, NoCheckReason()};
  }
  FileExtentDev dev(node, device);
  if (!dev.Valid()) return {FileVerdict::Unchecked, NoCheckReason()};
  if (text) return JudgeText(dev, p->GetSize());
  std::array<uint8_t, SECTOR_SIZE> sector{};
  if (!dev.ReadSectors(sector.data(), 0, 1)) return {FileVerdict::Damaged, UnreadableReason()};
  const std::optional<int64_t> measured = Measure(*format, dev, sector.data());
  if (!measured) return {FileVerdict::Damaged, NoStartReason(format->name)};
  const bool live = (p->GetState() & FILE_STATE_DELETED) == 0 && node->GetFileSystemType() != FS_RAW;
  return Judge(*format, dev, *measured, p->GetSize(), live);
}

namespace {

// The content checks of `nodes`, shared between this thread and a helper: reading is
// serialised, measuring and the CRC and scan-data checks run side by side.
std::vector<VerdictResult> CheckAll(const std::vector<CFileNode*>& nodes, IStorageDev* device) {
  std::vector<VerdictResult> results(nodes.size());
  if (device == nullptr || nodes.empty()) {
    for (size_t i = 0; i < nodes.size(); ++i) results[i] = CheckFileContent(nodes[i], device);
    return results;
  }
  LockedDev shared(device);
  HelperThread helper;
  helper.Start();
  helper.ForEach(nodes.size(), [&](size_t i) {
    try {
      results[i] = CheckFileContent(nodes[i], &shared);
    } catch (...) {
      // Out of memory for one large file: that file is not judged.
      results[i] = {FileVerdict::Unchecked, NoCheckReason()};
    }
  });
  helper.Stop();
  return results;
}

struct LiveSpan {
  int64_t first;
  int64_t last;
  CFileNode* node;
};

struct Volume {
  CFileNode* root = nullptr;
  std::vector<LiveSpan> live;
  std::vector<CFileNode*> files;
};

// The clusters a file's first `size` bytes take, as [first, last] spans; all of a live file's.
void AddSpans(CFileNode* node, int32_t sectorsPerCluster, bool wholeList, std::vector<LiveSpan>& out) {
  IFileProperties* p = node->GetProperties();
  IDataRunList* list = p->GetDataRunList();
  if (list == nullptr || list->IsResident()) return;
  const int64_t clusterBytes = int64_t{sectorsPerCluster} * SECTOR_SIZE;
  int64_t left = wholeList || (p->GetAttributes() & ATTR_COMPRESSED) != 0
                     ? std::numeric_limits<int64_t>::max()
                     : (std::max<int64_t>(p->GetSize(), 0) + clusterBytes - 1) / clusterBytes;
  for (const DataRun& run : list->GetRuns()) {
    if (left <= 0) break;
    if (run.clusterCount <= 0) continue;
    const int64_t count = std::min(run.clusterCount, left);
    left -= count;
    if (run.IsSparse() || run.startCluster < 0 ||
        run.startCluster > std::numeric_limits<int64_t>::max() - count) {
      continue;
    }
    out.push_back({run.startCluster, run.startCluster + count - 1, node});
  }
}

// The path of `node` below its volume root: "DCIM/100CANON/IMG_0040.JPG".
std::string PathInVolume(CFileNode* node, CFileNode* root) {
  std::vector<std::string> names;
  for (CFileNode* n = node; n != nullptr && n != root; n = n->parent) {
    IFileProperties* p = n->GetProperties();
    names.push_back(p && p->GetName() ? Utf16ToUtf8(p->GetName()) : std::string("?"));
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  return path;
}

// The number a volume's own structures give the cluster that its run lists call 0: FAT and
// exFAT number the first cluster of the data area 2, NTFS the volume's first 0.
int64_t FirstClusterNumber(CFileNode* root) {
  switch (root->GetFileSystemType()) {
    case FS_FAT12:
    case FS_FAT16:
    case FS_FAT32:
    case FS_EXFAT:
      return 2;
    default:
      return 0;
  }
}

// The first clusters of the deleted file's spans that a live file or folder uses, as one
// range of consecutive clusters of one owner (a FAT chain is a run per cluster, so the pieces
// are joined), with the owner named.
std::optional<VerdictResult> FindReuse(const std::vector<LiveSpan>& deleted, const Volume& volume) {
  std::optional<LiveSpan> found;  // first, last and owner of the range
  for (const LiveSpan& span : deleted) {
    auto it = std::lower_bound(volume.live.begin(), volume.live.end(), span.first,
                               [](const LiveSpan& s, int64_t first) { return s.first < first; });
    // Spans that start before this one may still reach into it.
    auto from = it;
    while (from != volume.live.begin() && std::prev(from)->last >= span.first) --from;
    for (auto s = from; s != volume.live.end() && s->first <= span.last; ++s) {
      if (s->last < span.first || s->node == span.node) continue;
      const int64_t first = std::max(s->first, span.first);
      const int64_t last = std::min(s->last, span.last);
      if (!found) {
        found = LiveSpan{first, last, s->node};
      } else if (s->node == found->node && first == found->last + 1) {
        found->last = last;
      } else {
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  const int64_t base = FirstClusterNumber(volume.root);
  return VerdictResult{
      FileVerdict::Overwritten,
      ClustersReusedReason(found->first + base, found->last + base, PathInVolume(found->node, volume.root))};
}

// The device sector a file's data starts at, or -1.
int64_t FirstSectorOf(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  IDataRunList* list = p ? p->GetDataRunList() : nullptr;
  if (list == nullptr || list->IsResident() || list->GetRuns().empty()) return -1;
  const DataRun& run = list->GetRuns().front();
  uint64_t volumeStart = 0;
  int32_t sectorsPerCluster = 0;
  if (run.IsSparse() || run.startCluster < 0 || !node->GetVolumeLocation(&volumeStart, &sectorsPerCluster) ||
      sectorsPerCluster <= 0) {
    return -1;
  }
  int64_t offset = 0;
  int64_t sector = 0;
  if (__builtin_mul_overflow(run.startCluster, sectorsPerCluster, &offset) ||
      volumeStart > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
      __builtin_add_overflow(static_cast<int64_t>(volumeStart), offset, &sector)) {
    return -1;
  }
  return sector;
}

}  // namespace

std::vector<CFileNode*> JudgeByTree(CFileNode* root, FileVerdicts& verdicts) {
  std::vector<CFileNode*> toCheck;
  if (root == nullptr) return toCheck;
  std::vector<Volume> volumes;
  std::map<int64_t, CFileNode*> carvedStarts;
  // Walk once: group files by their volume root, note live files' clusters and where carved
  // files start.
  std::vector<std::pair<CFileNode*, size_t>> stack{{root, SIZE_MAX}};
  while (!stack.empty()) {
    auto [node, volumeIndex] = stack.back();
    stack.pop_back();
    if (node->IsFileSystemNode()) {
      volumes.push_back({node, {}, {}});
      volumeIndex = volumes.size() - 1;
    }
    for (CFileNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
      stack.emplace_back(child, volumeIndex);
    }
    IFileProperties* p = node->GetProperties();
    if (p == nullptr || volumeIndex == SIZE_MAX || node == volumes[volumeIndex].root) continue;
    Volume& volume = volumes[volumeIndex];
    const bool raw = node->GetFileSystemType() == FS_RAW;
    if (!node->IsFolder()) volume.files.push_back(node);
    if (raw) {
      if (!node->IsFolder()) {
        const int64_t sector = FirstSectorOf(node);
        if (sector >= 0) carvedStarts.emplace(sector, node);
      }
      continue;
    }
    if ((p->GetState() & FILE_STATE_DELETED) != 0) continue;
    uint64_t start = 0;
    int32_t sectorsPerCluster = 0;
    if (node->GetVolumeLocation(&start, &sectorsPerCluster) && sectorsPerCluster > 0) {
      AddSpans(node, sectorsPerCluster, true, volume.live);
    }
  }
  for (Volume& volume : volumes) {
    std::sort(volume.live.begin(), volume.live.end(),
              [](const LiveSpan& a, const LiveSpan& b) { return a.first < b.first; });
  }
  for (const Volume& volume : volumes) {
    for (CFileNode* node : volume.files) {
      IFileProperties* p = node->GetProperties();
      if (node->damaged) {
        verdicts.Set(node, {FileVerdict::Damaged, UnreadableReason()});
        continue;
      }
      const bool deleted = (p->GetState() & FILE_STATE_DELETED) != 0 && node->GetFileSystemType() != FS_RAW;
      if (deleted) {
        uint64_t start = 0;
        int32_t sectorsPerCluster = 0;
        std::vector<LiveSpan> spans;
        if (node->GetVolumeLocation(&start, &sectorsPerCluster) && sectorsPerCluster > 0) {
          AddSpans(node, sectorsPerCluster, false, spans);
        }
        if (auto reuse = FindReuse(spans, volume)) {
          verdicts.Set(node, std::move(*reuse));
          continue;
        }
        auto carved = carvedStarts.find(FirstSectorOf(node));
        if (carved != carvedStarts.end()) {
          const std::string other = FormatNameOf(carved->second->GetProperties());
          const std::string own = FormatNameOf(p);
          if (!other.empty() && other != own) {
            verdicts.Set(node, {FileVerdict::Overwritten, StartTakenReason(other)});
            continue;
          }
        }
      }
      toCheck.push_back(node);
    }
  }
  return toCheck;
}

FileVerdicts ComputeFileVerdicts(CFileNode* root, IStorageDev* device) {
  FileVerdicts verdicts;
  const std::vector<CFileNode*> toCheck = JudgeByTree(root, verdicts);
  std::vector<VerdictResult> checked = CheckAll(toCheck, device);
  for (size_t i = 0; i < toCheck.size(); ++i) verdicts.Set(toCheck[i], std::move(checked[i]));
  return verdicts;
}

}  // namespace velmora
