/*
 * Packs integers, doubles, byte strings and UTF-16 text into one growing buffer and takes them out
 * again. Fixed-width reads go through Get, which moves the offset only after Take has found enough
 * bytes; byte strings and text first pass their length through Count. The fields carry no tags, so
 * a reader must ask for them in the order and widths in which they were written.
 */
#include "scan/session_codec.h"

#include <bit>
#include <cstring>

namespace velmora {

// Low byte first: 0x1234 with size 2 appends 0x34, then 0x12.
void SessionWriter::Put(uint64_t v, int size) {
  for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void SessionWriter::F64(double v) { U64(std::bit_cast<uint64_t>(v)); }

void SessionWriter::Bytes(std::span<const uint8_t> data) {
  U64(data.size());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void SessionWriter::Text16(const std::u16string& text) {
  U64(text.size());
  for (char16_t c : text) U16(static_cast<uint16_t>(c));
}

bool SessionReader::Take(size_t size) {
  // offset_ stays within the data, so this subtraction cannot wrap, while offset_ + size could.
  if (!ok_ || size > data_.size() - offset_) {
    ok_ = false;
    return false;
  }
  return true;
}

uint64_t SessionReader::Get(int size) {
  if (!Take(static_cast<size_t>(size))) return 0;
  uint64_t v = 0;
  for (int i = 0; i < size; ++i)
    v |= static_cast<uint64_t>(data_[offset_ + static_cast<size_t>(i)]) << (8 * i);
  offset_ += static_cast<size_t>(size);
  return v;
}

uint8_t SessionReader::U8() { return static_cast<uint8_t>(Get(1)); }

bool SessionReader::Bool() {
  const uint8_t v = U8();
  if (v > 1) ok_ = false;
  return v == 1;
}

double SessionReader::F64() { return std::bit_cast<double>(U64()); }

uint64_t SessionReader::Count(size_t minItemBytes) {
  const uint64_t n = U64();
  if (!ok_) return 0;
  const size_t left = data_.size() - offset_;
  if (minItemBytes == 0) minItemBytes = 1;
  // Dividing avoids the overflow that n * minItemBytes could have. With 9 bytes left and 2-byte
  // items, 4 passes and 5 fails.
  if (n > left / minItemBytes) {
    ok_ = false;
    return 0;
  }
  return n;
}

std::vector<uint8_t> SessionReader::Bytes() {
  const uint64_t n = Count(1);
  if (!ok_) return {};
  // Count(1) has bounded n by the bytes left, so both iterators stay inside the data.
  std::vector<uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(offset_),
                           data_.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
  offset_ += n;
  return out;
}

std::u16string SessionReader::Text16() {
  const uint64_t n = Count(2);
  std::u16string out;
  out.reserve(n);
  for (uint64_t i = 0; i < n && ok_; ++i) out.push_back(static_cast<char16_t>(U16()));
  return ok_ ? out : std::u16string();
}

}  // namespace velmora
