// Bounds-checked reads of on-disk fields. Every byte we parse may come from a damaged or
// hostile disk, so a field is read only through these helpers: they fail (nullopt) on a
// buffer that is too short, and never add an offset that could overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace velmora {

using ByteSpan = std::span<const uint8_t>;

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
constexpr bool InBounds(size_t size, size_t offset, size_t length) {
  return offset <= size && length <= size - offset;
}

namespace byte_order {

// The value of the sizeof(T) bytes at `p`, which the caller has bounded.
template <typename T>
constexpr T LittleEndian(const uint8_t* p) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    value |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
  }
  return value;
}

template <typename T>
constexpr T BigEndian(const uint8_t* p) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>((value << 8) | static_cast<T>(p[i]));
  }
  return value;
}

}  // namespace byte_order

template <typename T>
std::optional<T> ReadLE(ByteSpan data, size_t offset) {
  if (!InBounds(data.size(), offset, sizeof(T))) return std::nullopt;
  return byte_order::LittleEndian<T>(data.data() + offset);
}

template <typename T>
std::optional<T> ReadBE(ByteSpan data, size_t offset) {
  if (!InBounds(data.size(), offset, sizeof(T))) return std::nullopt;
  return byte_order::BigEndian<T>(data.data() + offset);
}

inline std::optional<uint8_t> ReadU8(ByteSpan d, size_t o) { return ReadLE<uint8_t>(d, o); }
inline std::optional<uint16_t> ReadLE16(ByteSpan d, size_t o) { return ReadLE<uint16_t>(d, o); }
inline std::optional<uint32_t> ReadLE32(ByteSpan d, size_t o) { return ReadLE<uint32_t>(d, o); }
inline std::optional<uint64_t> ReadLE64(ByteSpan d, size_t o) { return ReadLE<uint64_t>(d, o); }
inline std::optional<uint16_t> ReadBE16(ByteSpan d, size_t o) { return ReadBE<uint16_t>(d, o); }
inline std::optional<uint32_t> ReadBE32(ByteSpan d, size_t o) { return ReadBE<uint32_t>(d, o); }
inline std::optional<uint64_t> ReadBE64(ByteSpan d, size_t o) { return ReadBE<uint64_t>(d, o); }

// A field of a fixed-extent span (a record read whole, `bytes.first<N>()`): the compiler
// checks that [Offset, Offset + sizeof(T)) lies inside, so the value needs no optional.
template <typename T, size_t Offset, size_t N>
constexpr T FieldLE(std::span<const uint8_t, N> data) {
  static_assert(N != std::dynamic_extent && Offset <= N && sizeof(T) <= N - Offset,
                "the field lies outside the record");
  return byte_order::LittleEndian<T>(data.data() + Offset);
}

template <typename T, size_t Offset, size_t N>
constexpr T FieldBE(std::span<const uint8_t, N> data) {
  static_assert(N != std::dynamic_extent && Offset <= N && sizeof(T) <= N - Offset,
                "the field lies outside the record");
  return byte_order::BigEndian<T>(data.data() + Offset);
}

// The sub-span [offset, offset + length), or nullopt when it does not fit.
inline std::optional<ByteSpan> SubSpan(ByteSpan data, size_t offset, size_t length) {
  if (!InBounds(data.size(), offset, length)) return std::nullopt;
  return data.subspan(offset, length);
}

// Whether `data` holds exactly the bytes of `expected` at `offset`.
inline bool BytesEqual(ByteSpan data, size_t offset, ByteSpan expected) {
  return InBounds(data.size(), offset, expected.size()) &&
         (expected.empty() || std::memcmp(data.data() + offset, expected.data(), expected.size()) == 0);
}

// a + b and a * b of on-disk lengths and counts, or nullopt when the result does not fit
// in T: a damaged or hostile field must end a walk, never wrap it around.
template <typename T>
constexpr std::optional<T> CheckedAdd(T a, T b) {
  T sum{};
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

template <typename T>
constexpr std::optional<T> CheckedMul(T a, T b) {
  T product{};
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

}  // namespace velmora
