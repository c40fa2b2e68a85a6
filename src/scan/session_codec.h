// The byte codec of saved scans: little-endian integers, length-prefixed byte strings and
// counted lists, written into a growing buffer and read back with every length checked
// against what is left. A reader that meets a short or impossible field fails for good:
// every later read fails too, so a caller checks Ok() once after a whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora {

class SessionWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void U64(uint64_t v) { Put(v, 8); }
  void I32(int32_t v) { Put(static_cast<uint32_t>(v), 4); }
  void I64(int64_t v) { Put(static_cast<uint64_t>(v), 8); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void F64(double v);
  // u64 length, then the bytes.
  void Bytes(std::span<const uint8_t> data);
  // UTF-16 code units: u64 count, then two bytes each.
  void Text16(const std::u16string& text);

  const std::vector<uint8_t>& Data() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  void Put(uint64_t v, int size);
  std::vector<uint8_t> bytes_;
};

class SessionReader {
 public:
  explicit SessionReader(std::span<const uint8_t> data) : data_(data) {}

  uint8_t U8();
  uint16_t U16() { return static_cast<uint16_t>(Get(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Get(4)); }
  uint64_t U64() { return Get(8); }
  int32_t I32() { return static_cast<int32_t>(static_cast<uint32_t>(Get(4))); }
  int64_t I64() { return static_cast<int64_t>(Get(8)); }
  // Fails on any value but 0 and 1.
  bool Bool();
  double F64();
  std::vector<uint8_t> Bytes();
  std::u16string Text16();
  // A list count for items of at least `minItemBytes` bytes each: fails when the rest of the
  // data could not hold that many, so a damaged count cannot make a caller reserve memory
  // the file does not back.
  uint64_t Count(size_t minItemBytes);

  // Marks the data as wrong (a value out of its range).
  void Fail() { ok_ = false; }
  bool Ok() const { return ok_; }
  // Whether every byte has been read and nothing failed.
  bool Done() const { return ok_ && offset_ == data_.size(); }
  size_t Remaining() const { return ok_ ? data_.size() - offset_ : 0; }

 private:
  uint64_t Get(int size);
  bool Take(size_t size);
  std::span<const uint8_t> data_;
  size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace velmora
