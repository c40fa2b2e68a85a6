/*
 * Builds the EFS raw backup stream around ciphertext that arrives in pieces of any size.
 * WriteEfsPrologue must come first, then the ciphertext goes through EfsDataSink::Write, and
 * Finish ends the stream by writing the remaining partial block. The headers are fixed arrays that
 * start as zeros, so the bytes between the fields set here stay zero. Both parts write to the same
 * underlying sink, and their order there is the order of the stream.
 */
#include "filetree/recover/efs_raw_stream.h"

#include <algorithm>
#include <string_view>

namespace velmora {

namespace {

// Stream header fields.
constexpr uint32_t kStreamVersion = 0x00000100;
constexpr uint32_t kStreamHeaderField20 = 0x0000001E;
constexpr uint32_t kStreamHeaderField44 = 2;
constexpr uint16_t kStreamHeaderField48 = 0x1910;
constexpr uint32_t kMetadataLengthBias = 16;
// Data stream name header fields.
constexpr std::u16string_view kDataStreamName = u"::$DATA";
// Block header fields.
constexpr uint32_t kBlockField24 = 496;
constexpr uint32_t kBlockField36 = 0x10100000;
constexpr uint32_t kBlockField40 = 0x0001010B;

// Puts little-endian values and UTF-16 text into a fixed array. A byte that would fall
// past the end is dropped, so a wrong offset can never write outside the array.
template <size_t N>
class LayoutWriter {
 public:
  std::array<uint8_t, N> bytes{};

  void U16(size_t offset, uint16_t value) { Put(offset, value, 2); }
  void U32(size_t offset, uint32_t value) { Put(offset, value, 4); }
  void Text(size_t offset, std::u16string_view text) {
    // Each character takes two bytes and no terminator is added.
    for (char16_t c : text) {
      U16(offset, static_cast<uint16_t>(c));
      offset += 2;
    }
  }

 private:
  void Put(size_t offset, uint64_t value, size_t width) {
    // The lowest byte goes first, and the bound is tested for each byte, so a value that straddles
    // the end is cut instead of written past it.
    for (size_t i = 0; i < width && offset + i < N; ++i) {
      bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
};

}  // namespace

std::array<uint8_t, EFS_STREAM_HEADER_SIZE> MakeEfsStreamHeader(uint32_t metadataLength) {
  LayoutWriter<EFS_STREAM_HEADER_SIZE> w;
  w.U32(0, kStreamVersion);
  w.Text(4, u"ROBS");
  w.U32(20, kStreamHeaderField20);
  w.Text(24, u"NTFS");
  w.U32(44, kStreamHeaderField44);
  w.U16(48, kStreamHeaderField48);
  w.U32(50, metadataLength + kMetadataLengthBias);
  w.Text(54, u"GURE");
  return w.bytes;
}

std::array<uint8_t, EFS_DATA_NAME_HEADER_SIZE> MakeEfsDataNameHeader() {
  LayoutWriter<EFS_DATA_NAME_HEADER_SIZE> w;
  w.U32(0, EFS_DATA_NAME_HEADER_SIZE);
  w.Text(4, u"NTFS");
  // The length is in bytes, not characters: 7 characters make 14 bytes, which from offset 28 end
  // exactly at 42, the header's size.
  w.U32(24, static_cast<uint32_t>(kDataStreamName.size() * 2));
  w.Text(28, kDataStreamName);
  return w.bytes;
}

std::array<uint8_t, EFS_BLOCK_HEADER_SIZE> MakeEfsBlockHeader(uint32_t blockLength, uint32_t blockNumber,
                                                              uint64_t expected) {
  LayoutWriter<EFS_BLOCK_HEADER_SIZE> w;
  // Caps the block's length at what the file still has, leaving out the padding of the last
  // 512-byte unit. A file of 100000 bytes is written as 100352: block 0 has 65536 in both values,
  // block 1 has length 34816 but only 34464 expected.
  const uint32_t stillExpected = static_cast<uint32_t>(std::min<uint64_t>(expected, blockLength));
  w.U32(0, blockLength + static_cast<uint32_t>(EFS_BLOCK_HEADER_SIZE));
  w.Text(4, u"GURE");
  // Keeps the low 16 bits, so the number returns to 0 at block 65536, after 4 GiB of ciphertext.
  w.U16(18, static_cast<uint16_t>(blockNumber));
  w.U32(24, kBlockField24);
  w.U32(28, stillExpected);
  w.U32(32, stillExpected);
  w.U32(36, kBlockField36);
  w.U32(40, kBlockField40);
  w.U32(44, blockLength);
  return w.bytes;
}

bool WriteEfsPrologue(IOutputSink* out, ByteSpan metadata) {
  const auto header = MakeEfsStreamHeader(static_cast<uint32_t>(metadata.size()));
  const auto name = MakeEfsDataNameHeader();
  return out->Write(header.data(), header.size()) &&
         (metadata.empty() || out->Write(metadata.data(), metadata.size())) &&
         out->Write(name.data(), name.size());
}

EfsDataSink::EfsDataSink(IOutputSink* out, uint64_t fileSize) : out_(out), expected_(fileSize) {
  block_.reserve(EFS_BLOCK_SIZE);
}

bool EfsDataSink::Write(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    // On entry the buffer is never full, because a full block is flushed at once. So `take` is at
    // least 1 and the loop always moves forward.
    const size_t take = std::min(count, EFS_BLOCK_SIZE - block_.size());
    block_.insert(block_.end(), bytes, bytes + take);
    bytes += take;
    count -= take;
    if (block_.size() == EFS_BLOCK_SIZE && !FlushBlock()) {
      return false;
    }
  }
  return true;
}

bool EfsDataSink::Finish() { return block_.empty() || FlushBlock(); }

bool EfsDataSink::FlushBlock() {
  const uint32_t length = static_cast<uint32_t>(block_.size());
  // The header needs the count from before this block, so `expected_` is lowered only afterwards.
  // The min stops it at 0 when padding exceeds what is left.
  const auto header = MakeEfsBlockHeader(length, blockNumber_, expected_);
  ++blockNumber_;
  expected_ -= std::min<uint64_t>(expected_, length);
  const bool ok = out_->Write(header.data(), header.size()) && out_->Write(block_.data(), block_.size());
  // Cleared even when a write failed, which keeps the buffer below its full size for the next
  // Write.
  block_.clear();
  return ok;
}

}  // namespace velmora
