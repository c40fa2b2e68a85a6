// Small helpers shared by the analysers: signature entries from byte literals, and bounds-
// checked looks at the 512 bytes of a sector or a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "raw/analysers/raw_file_analyser.h"
#include "storage/devices/byte_reader.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// A byte string from a literal that may hold zero bytes ("MThd\0\0\0\x06").
template <size_t N>
std::string SignatureBytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

inline void AddSignature(std::vector<SignatureEntry>& table, std::string bytes, IRawFileAnalyser* analyser,
                         int32_t offset = 0) {
  table.push_back(SignatureEntry{std::move(bytes), analyser, offset});
}

inline ByteSpan SectorSpan(const uint8_t* sector) {
  return ByteSpan(sector, static_cast<size_t>(SECTOR_SIZE));
}

// Whether `data` holds exactly `text` at `offset`.
inline bool HasBytesAt(ByteSpan data, size_t offset, std::string_view text) {
  return BytesEqual(data, offset, ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline uint8_t AsciiLower(uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

// Whether `data` holds `text` at `offset`, ignoring ASCII case.
inline bool HasTextAtIgnoringCase(ByteSpan data, size_t offset, std::string_view text) {
  if (!InBounds(data.size(), offset, text.size())) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (AsciiLower(data[offset + i]) != AsciiLower(static_cast<uint8_t>(text[i]))) return false;
  }
  return true;
}

}  // namespace velmora
