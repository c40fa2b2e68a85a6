#include "raw/analysers/ts_analyser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "raw/analysers/analyser_util.h"
#include "raw/readers/byte_window_reader.h"
#include "raw/readers/range_reader.h"

namespace velmora {

namespace {

// A transport packet is 188 bytes: the sync byte 47, then transport error (bit 7 of byte 1),
// payload unit start (bit 6), priority, the 13-bit PID, scrambling (2 bits), adaptation field
// control (2 bits, 00 is reserved) and a 4-bit continuity counter that counts the packets with
// payload of each PID. PID 0 carries the program association table and PID 0x11 the service
// description; a recorder writes them first, both with counter 0, and repeats them a few
// times a second.
constexpr uint8_t SYNC = 0x47;
constexpr int64_t TS_PACKET = 188;
constexpr int64_t M2TS_PACKET = 192;  // a 4-byte arrival time stamp, then the packet
constexpr uint16_t PAT_PID = 0x0000;
constexpr uint16_t SDT_PID = 0x0011;
constexpr uint16_t NULL_PID = 0x1FFF;
constexpr size_t MAX_PIDS = 64;
// How many packets before a start are looked at to tell whether it continues a clip.
constexpr int64_t LOOK_BACK_PACKETS = 2048;

struct PacketHeader {
  uint16_t pid = 0;
  bool unitStart = false;
  bool payload = false;
  uint8_t counter = 0;
};

// The header at `p` (4 bytes from the sync byte), or nullopt when it is not a packet's.
std::optional<PacketHeader> ParsePacket(const uint8_t* p) {
  if (p[0] != SYNC || (p[1] & 0x80) != 0 || (p[3] & 0x30) == 0) return std::nullopt;
  PacketHeader h;
  h.pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
  h.unitStart = (p[1] & 0x40) != 0;
  h.payload = (p[3] & 0x10) != 0;
  h.counter = p[3] & 0x0F;
  return h;
}

int64_t SyncOffset(int64_t packet) { return packet == M2TS_PACKET ? 4 : 0; }

// A clip's first packet: the association table or the service description, opening a
// section, with counter 0, and two more whole packets after it in the sector.
std::optional<PacketHeader> FirstPacket(ByteSpan s, int64_t packet) {
  const auto sync = static_cast<size_t>(SyncOffset(packet));
  for (int64_t k = 0; k < 3; ++k) {
    const auto at = sync + static_cast<size_t>(k * packet);
    if (!InBounds(s.size(), at, 4) || s[at] != SYNC) return std::nullopt;
  }
  const auto h = ParsePacket(s.data() + sync);
  if (!h || (h->pid != PAT_PID && h->pid != SDT_PID) || !h->unitStart || !h->payload || h->counter != 0)
    return std::nullopt;
  return h;
}

// The counters of the table PIDs along a run of packets: where the association table or the
// service description skips counts, a new clip has begun (a repeated packet keeps its count).
class TableCounters {
 public:
  // Whether `h` continues the tables seen so far; notes it either way.
  bool Continues(const PacketHeader& h) {
    if (!h.payload || (h.pid != PAT_PID && h.pid != SDT_PID)) return true;
    std::optional<uint8_t>& last = h.pid == PAT_PID ? pat_ : sdt_;
    const bool ok = !last || h.counter == *last || h.counter == ((*last + 1) & 0x0F);
    last = h.counter;
    return ok;
  }

 private:
  std::optional<uint8_t> pat_, sdt_;
};

// Whether the packet at `startSector` continues a clip that began before it: the packets
// before it run without a break up to it, and the last association table (or service
// description) among them counts on to this packet's.
bool ContinuesEarlierClip(IStorageDev* device, int64_t startSector, int64_t packet,
                          const PacketHeader& first) {
  const int64_t bytesBack = std::min(startSector * SECTOR_SIZE, LOOK_BACK_PACKETS * packet);
  const int64_t packets = bytesBack / packet;
  if (packets <= 0) return false;
  // Read whole sectors that hold the packets before the start.
  const int64_t back = (packets * packet + SECTOR_SIZE - 1) / SECTOR_SIZE;
  std::vector<uint8_t> buffer(static_cast<size_t>(back * SECTOR_SIZE));
  RangeReader reader(device, startSector - back);
  if (reader.ReadRange(buffer.data(), 0, static_cast<int32_t>(buffer.size())) !=
      static_cast<int32_t>(buffer.size()))
    return false;
  const int64_t end = back * SECTOR_SIZE;
  const int64_t sync = SyncOffset(packet);
  for (int64_t k = 1; k <= packets; ++k) {
    const int64_t at = end - k * packet + sync;
    if (at < 0) break;
    const auto h = ParsePacket(buffer.data() + at);
    if (!h) return false;  // the run breaks before the start: no clip runs into it
    if (h->pid == first.pid && h->payload) return h->counter == ((first.counter + 15) & 0x0F);
  }
  // An unbroken run without the table: a clip whose tables lie further back.
  return true;
}

}  // namespace

FileTSAnalyser::FileTSAnalyser() { typeId = RAW_TYPE_TS; }

void FileTSAnalyser::AddSignatures(std::vector<SignatureEntry>& table) {
  AddSignature(table, SignatureBytes("\x47"), this);
  AddSignature(table, SignatureBytes("\x47"), this, 4);
}

int32_t FileTSAnalyser::CheckHeader(const uint8_t* sector, CRawFileInfo& info, CRAWSearchController*) {
  const ByteSpan s = SectorSpan(sector);
  if (FirstPacket(s, TS_PACKET)) {
    info.typeId = RAW_TYPE_TS;
    return 1;
  }
  if (FirstPacket(s, M2TS_PACKET)) {
    info.typeId = RAW_TYPE_M2TS;
    return 1;
  }
  return 0;
}

// Packet by packet while the sync bytes stand where they should. A packet after the first
// few must also belong to a PID the clip has used (or be padding): random bytes after a clip
// hold a sync byte at the right place one time in 256, rarely with one of its few PIDs. The
// walk proves the end by itself, so the size limit does not cut it.
int32_t FileTSAnalyser::MeasureLength(CRawFileInfo& info, IStorageDev* device) {
  const int64_t packet = info.typeId == RAW_TYPE_M2TS ? M2TS_PACKET : TS_PACKET;
  const int64_t sync = SyncOffset(packet);
  ByteWindowReader reader(device, info.startSector);
  const uint8_t* head = reader.GetBytes(sync, 4);
  if (head == nullptr) return 0;
  const auto first = ParsePacket(head);
  if (!first) return 0;
  if (ContinuesEarlierClip(device, info.startSector, packet, *first)) return 0;
  TableCounters tables;
  std::array<uint16_t, MAX_PIDS> pids{};
  size_t pidCount = 0;
  // PIDs are learnt from the clip's first packets, where its tables and streams all appear.
  constexpr int64_t LEARNING_PACKETS = 512;
  int64_t pos = 0;
  for (int64_t n = 0;; ++n) {
    const uint8_t* p = reader.GetBytes(pos + sync, 4);
    if (p == nullptr) break;
    const auto h = ParsePacket(p);
    if (!h) break;
    const bool known =
        h->pid == NULL_PID || std::find(pids.begin(), pids.begin() + static_cast<std::ptrdiff_t>(pidCount),
                                        h->pid) != pids.begin() + static_cast<std::ptrdiff_t>(pidCount);
    if (!known) {
      if (n >= LEARNING_PACKETS || pidCount == MAX_PIDS) break;
      pids[pidCount++] = h->pid;
    }
    if (n > 0 && !tables.Continues(*h)) break;
    if (n == 0) tables.Continues(*h);
    // The packet must be whole on the device.
    if (reader.GetBytes(pos + packet - 1, 1) == nullptr) break;
    pos += packet;
  }
  if (pos == 0) return 0;
  info.length = pos;
  return 1;
}

// The types this family carves and the analysers that serve them.
const RawAnalyserFamily& TransportStreamFamily() {
  static constexpr RawTypeDecl types[] = {
      {RAW_TYPE_TS, RawCategory::Multimedia, 25, u"MPEG transport stream(.ts)", u"TS", 0},
      {RAW_TYPE_M2TS, RawCategory::Multimedia, 26, u"AVCHD and Blu-ray video(.m2ts/.mts)", u"M2TS", 0},
  };
  static constexpr int32_t served0[] = {RAW_TYPE_TS, RAW_TYPE_M2TS};
  static constexpr RawAnalyserDecl analysers[] = {
      {MakeRawAnalyser<FileTSAnalyser>, RAW_TYPE_TS, served0, served0}};
  static constexpr RawAnalyserFamily family{"ts", types, analysers};
  return family;
}

}  // namespace velmora
