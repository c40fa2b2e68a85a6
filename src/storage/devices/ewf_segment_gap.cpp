#include "storage/devices/ewf_segment_gap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/device_handle.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

// Owns the temporary folder and deletes it with its contents on destruction. Copying is disabled
// because the first copy destroyed would remove the folder under the other.
class EwfStandInFolder {
 public:
  explicit EwfStandInFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~EwfStandInFolder() {
    // The error_code overload keeps a filesystem failure from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  EwfStandInFolder(const EwfStandInFolder&) = delete;
  EwfStandInFolder& operator=(const EwfStandInFolder&) = delete;
  const std::filesystem::path& Path() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

namespace {

constexpr std::array<uint8_t, 8> kSignature = {'E', 'V', 'F', 0x09, 0x0d, 0x0a, 0xff, 0x00};
constexpr size_t kFileHeaderBytes = 13;
constexpr size_t kDescriptorBytes = 76;
constexpr size_t kTableHeaderBytes = 24;
constexpr size_t kVolumeDataBytes = 1052;  // an EnCase "volume" section's payload
// Sections walked in one segment before it is taken as damaged.
constexpr int kMaxSections = 1 << 20;
// Segment files are numbered by 16 bits; a set is never larger.
constexpr uint32_t kMaxSegments = 65535;
// EnCase writes at most this many chunks a table; the stand-in does the same.
constexpr uint32_t kChunksPerTable = 16375;
// A stand-in for a segment of more than this many bytes of chunks is not written.
constexpr uint64_t kMaxStandInBytes = uint64_t{1} << 40;

// Both sums stay below 65521, so each fits its 16-bit half. For n zero bytes a stays 1 and b ends
// as n mod 65521: 32768 zeros give 0x80000001. The low half is therefore 1 for zeros of any
// length, which is why a stored checksum of 0 cannot match a zero chunk.
uint32_t Adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// Overwrites bytes already in `out` and never grows it, so the caller sizes the vector first. The
// value 0x0102 in 2 bytes becomes 02 01.
void PutLE(std::vector<uint8_t>& out, size_t at, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One segment file as far as the gap needs it.
struct SegmentFacts {
  std::string path;
  uint16_t number = 0;
  uint64_t chunks = 0;  // entries of its "table" sections
  bool done = false;    // it ends with a "done" section: the set's last segment
  // From a "volume" section (the first segment): the set's chunk count and chunk size.
  std::optional<uint32_t> setChunks;
  // Sectors per chunk times bytes per sector, e.g. 64 * 512 = 32768; 0 until a volume section is
  // read.
  uint32_t chunkBytes = 0;
  std::vector<uint8_t> volumeData;
};

// Replaces the content of `out`, so a span taken from it earlier must not be used after the next
// call.
bool ReadAt(platform::IDeviceHandle& handle, std::vector<uint8_t>& out, uint64_t offset, size_t size) {
  out.assign(size, 0);
  return handle.ReadAt(out.data(), size, offset);
}

// Walks the sections of `path`; nullopt when it is no EWF segment or a section is damaged.
std::optional<SegmentFacts> ReadSegment(const std::string& path) {
  auto handle = platform::OpenDeviceHandle(path, nullptr);
  std::vector<uint8_t> bytes;
  if (!handle || !ReadAt(*handle, bytes, 0, kFileHeaderBytes)) return std::nullopt;
  for (size_t i = 0; i < kSignature.size(); ++i) {
    if (bytes[i] != kSignature[i]) return std::nullopt;
  }
  SegmentFacts facts;
  facts.path = path;
  facts.number = ReadLE16(ByteSpan(bytes.data(), bytes.size()), 9).value_or(0);
  uint64_t offset = kFileHeaderBytes;
  for (int n = 0; n < kMaxSections; ++n) {
    if (!ReadAt(*handle, bytes, offset, kDescriptorBytes)) return std::nullopt;
    const ByteSpan d(bytes.data(), bytes.size());
    // The checksum is tested before the type and the next offset are used, since both steer the
    // walk.
    if (ReadLE32(d, 72).value_or(0) != Adler32(bytes.data(), 72)) return std::nullopt;
    const std::string type(reinterpret_cast<const char*>(bytes.data()), 16);
    const std::string name = type.substr(0, type.find('\0'));
    const uint64_t next = ReadLE64(d, 16).value_or(0);
    if (name == "done" || name == "next") {
      facts.done = name == "done";
      return facts;
    }
    // "table2" is left out on purpose: it repeats the entries of "table", and adding it would
    // count each chunk twice.
    if (name == "table") {
      std::vector<uint8_t> table;
      if (!ReadAt(*handle, table, offset + kDescriptorBytes, kTableHeaderBytes)) return std::nullopt;
      facts.chunks += ReadLE32(ByteSpan(table.data(), table.size()), 0).value_or(0);
    } else if (name == "volume" || name == "disk") {
      std::vector<uint8_t> volume;
      if (!ReadAt(*handle, volume, offset + kDescriptorBytes, kVolumeDataBytes)) return std::nullopt;
      const ByteSpan v(volume.data(), volume.size());
      facts.setChunks = ReadLE32(v, 4).value_or(0);
      facts.chunkBytes = ReadLE32(v, 8).value_or(0) * ReadLE32(v, 12).value_or(0);
      facts.volumeData = std::move(volume);
    }
    // Offsets must grow strictly, otherwise sections pointing back would be walked and counted
    // again.
    if (next <= offset) return std::nullopt;
    offset = next;
  }
  return std::nullopt;
}

// The files beside `path` that share its name up to the segment extension ("card.E01" and
// "card.E05", "card.EAB"): the same stem and an extension of three characters.
std::vector<std::string> SiblingSegments(const std::string& path) {
  std::vector<std::string> out;
  const std::filesystem::path p(path);
  const std::string extension = p.extension().string();
  // The size includes the dot, so ".E01" passes while ".Ex01" gives an empty list and no gap is
  // filled.
  if (extension.size() != 4) return out;
  const std::string stem = p.stem().string();
  std::error_code ec;
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::filesystem::path& q = e.path();
    if (q.stem().string() != stem || q.extension().string().size() != 4) continue;
    // Only the first letter of the extension is compared, without regard to case: "card.e02"
    // belongs to "card.E01", "card.L01" does not.
    if (std::tolower(q.extension().string()[1]) != std::tolower(extension[1])) continue;
    out.push_back(q.string());
  }
  return out;
}

std::shared_ptr<EwfStandInFolder> MakeFolder() {
  std::random_device device;
  std::ostringstream name;
  name << "velmora-ewf-" << std::hex << device() << device();
  std::error_code ec;
  const auto folder = std::filesystem::temp_directory_path(ec) / name.str();
  // create_directory returns false for a folder that already exists. Such a folder must be
  // refused, as the owner object would later delete everything in it.
  if (ec || !std::filesystem::create_directory(folder, ec) || ec) return nullptr;
  return std::make_shared<EwfStandInFolder>(folder);
}

std::vector<uint8_t> Descriptor(const char* type, uint64_t next, uint64_t size) {
  std::vector<uint8_t> d(kDescriptorBytes, 0);
  for (size_t i = 0; type[i] != '\0' && i < 16; ++i) d[i] = static_cast<uint8_t>(type[i]);
  PutLE(d, 16, next, 8);
  PutLE(d, 24, size, 8);
  // Comes last because the checksum covers the type, next offset and size written above.
  PutLE(d, 72, Adler32(d.data(), 72), 4);
  return d;
}

}  // namespace

bool WriteEwfStandInSegment(const std::string& path, uint16_t number, uint32_t chunks, uint32_t chunkBytes,
                            const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || chunkBytes == 0 || chunks == 0) return false;
  auto put = [&](const std::vector<uint8_t>& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  std::vector<uint8_t> header(kSignature.begin(), kSignature.end());
  header.resize(kFileHeaderBytes, 0);
  header[8] = 1;
  PutLE(header, 9, number, 2);
  put(header);
  uint64_t offset = kFileHeaderBytes;
  // The next offset is absolute, while the size counts the descriptor too. With a payload of 1052
  // bytes, the section starts at 13 and the next one at 13 + 76 + 1052 = 1141.
  put(Descriptor("data", offset + kDescriptorBytes + data.size(), kDescriptorBytes + data.size()));
  put(data);
  offset += kDescriptorBytes + data.size();
  const uint64_t stored = uint64_t{chunkBytes} + 4;  // the chunk and its Adler-32
  // A table entry is a 31-bit offset from its sectors section.
  const auto fitting =
      static_cast<uint32_t>(std::min<uint64_t>(kChunksPerTable, ((1u << 31) - kDescriptorBytes) / stored));
  // Each pass writes one sectors section and its two tables. 40000 chunks of 32768 bytes take
  // three passes of 16375, 16375 and 7250; chunks of 1 MiB are held to 2047 a pass by the 31-bit
  // offsets.
  for (uint32_t first = 0; first < chunks; first += fitting) {
    const uint32_t count = std::min(fitting, chunks - first);
    // The chunks: zeros (a hole of the sparse file), whose stored checksum 0 never matches.
    const uint64_t sectorsBytes = kDescriptorBytes + count * stored;
    // Table offsets count from the start of the sectors descriptor, so the base is taken before
    // `offset` moves on.
    const uint64_t base = offset;
    put(Descriptor("sectors", offset + sectorsBytes, sectorsBytes));
    // Skips the chunk bytes without writing them; the table written next extends the file past the
    // hole.
    out.seekp(static_cast<std::streamoff>(offset + sectorsBytes));
    offset += sectorsBytes;
    for (const char* type : {"table", "table2"}) {
      const uint64_t tableBytes = kDescriptorBytes + kTableHeaderBytes + 4ull * count + 4;
      put(Descriptor(type, offset + tableBytes, tableBytes));
      std::vector<uint8_t> table(kTableHeaderBytes + 4ull * count + 4, 0);
      PutLE(table, 0, count, 4);
      PutLE(table, 8, base, 8);
      PutLE(table, 20, Adler32(table.data(), 20), 4);
      // Entry 0 is 76, just past the descriptor; with 32768-byte chunks entry 1 is 76 + 32772 =
      // 32848. The limit on `fitting` keeps bit 31 clear, which marks the chunk as uncompressed.
      for (uint32_t i = 0; i < count; ++i)
        PutLE(table, kTableHeaderBytes + 4ull * i, kDescriptorBytes + i * stored, 4);
      PutLE(table, kTableHeaderBytes + 4ull * count, Adler32(table.data() + kTableHeaderBytes, 4ull * count),
            4);
      put(table);
      offset += tableBytes;
    }
  }
  put(Descriptor("next", offset, 0));
  return static_cast<bool>(out);
}

std::unique_ptr<EwfGapFill> FillEwfSegmentGap(const std::string& path) {
  std::map<uint32_t, SegmentFacts> segments;
  for (const std::string& sibling : SiblingSegments(path)) {
    auto facts = ReadSegment(sibling);
    // Directory order is arbitrary, so the number in the header decides the place, not the file
    // name. Number 0 is dropped, and of two files with the same number the first one found is
    // kept.
    if (!facts || facts->number == 0 || segments.count(facts->number) != 0) continue;
    segments.emplace(facts->number, std::move(*facts));
  }
  // Segment 1 must be present for its volume data, and the highest one must end in "done", or
  // segments lost at the end would go unnoticed.
  if (segments.empty() || segments.begin()->first != 1 || !segments.rbegin()->second.done) return nullptr;
  const uint32_t last = segments.rbegin()->first;
  // Segments 1, 2 and 4 give 3 + 1 = 4 and pass; a complete set of 4 gives 5 and is turned away.
  if (last > kMaxSegments || segments.size() + 1 != last) return nullptr;  // exactly one missing
  const SegmentFacts& first = segments.begin()->second;
  // The cap on the chunk size keeps `chunkBytes + 4` within 32 bits and lets at least one chunk
  // fit in a table, without which the writer's loop would not advance.
  if (!first.setChunks || first.chunkBytes == 0 || first.chunkBytes > (1u << 30)) return nullptr;
  uint64_t present = 0;
  uint32_t missing = 0;
  for (uint32_t n = 1; n <= last; ++n) {
    auto it = segments.find(n);
    if (it == segments.end()) {
      missing = n;
      continue;
    }
    present += it->second.chunks;
  }
  if (missing == 0 || present >= *first.setChunks) return nullptr;
  const auto chunks = static_cast<uint32_t>(*first.setChunks - present);
  if (uint64_t{chunks} * (first.chunkBytes + 4) > kMaxStandInBytes) return nullptr;
  auto fill = std::make_unique<EwfGapFill>();
  fill->folder = MakeFolder();
  if (!fill->folder) return nullptr;
  const std::string standIn = (fill->folder->Path() / "missing-segment").string();
  // On failure `fill` is destroyed on return, and the folder goes with it, including a partly
  // written file.
  if (!WriteEwfStandInSegment(standIn, static_cast<uint16_t>(missing), chunks, first.chunkBytes,
                              first.volumeData)) {
    return nullptr;
  }
  fill->missingSegment = missing;
  for (uint32_t n = 1; n <= last; ++n) {
    if (n == missing) {
      fill->segments.push_back(standIn);
    } else {
      fill->segments.push_back(segments[n].path);
      fill->existing.push_back(segments[n].path);
    }
  }
  return fill;
}

}  // namespace velmora
