// Content checks of formats whose own structure carries checksums or cross-references, run
// over a file's whole bytes after its analyser measured it. Each returns the byte offset where
// the content stops being the format (the start of the first part that fails), or -1 when
// every part checks out.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

// Every gzip member's CRC-32 and ISIZE (the trailer's length of the inflated data mod 2^32),
// after inflating it. Zeros after the last member are padding.
int64_t GzipDamageAt(std::span<const uint8_t> bytes);
// Every Ogg page's CRC (polynomial 04C11DB7 over the page with its CRC field zeroed).
int64_t OggDamageAt(std::span<const uint8_t> bytes);
// The RIFF chunk tree: every chunk's id is four printable characters and its size stays
// inside its parent, LIST and RIFF chunks hold chunks to their end; an AVI's idx1 entries
// point at chunks with the ids they name.
int64_t RiffDamageAt(std::span<const uint8_t> bytes);
// A compound file's sector chains: the FAT sectors the header lists, the directory chain and
// every stream's chain stay inside the file, end where the stream's size says and visit no
// sector twice; the mini stream's chains likewise.
int64_t OleDamageAt(std::span<const uint8_t> bytes);

enum class TextCheck : uint8_t { Decodes, Broken, OtherEncoding };
struct TextResult {
  TextCheck check = TextCheck::OtherEncoding;
  int64_t at = -1;  // where a broken text stops being text
};
// Text that decodes as UTF-8 (a BOM is allowed) with no control bytes but tab, line feed,
// form feed and carriage return. Bytes that do not decode after a valid start and with
// control bytes among them (another file's data, or a zeroed sector) break it; high bytes
// without control bytes are some other 8-bit encoding, which this check cannot judge.
TextResult CheckText(std::span<const uint8_t> bytes);

}  // namespace velmora
