// 8.3 names on FAT are bytes in the OEM code page of the machine that wrote them. Linux has no
// "system code page", so we read them as code page 437, the IBM PC set that cameras, phones
// and DOS-era tools write.
#pragma once

#include <string>

#include "storage/devices/byte_reader.h"

namespace velmora {

// One code page 437 byte as UTF-16. Bytes below 0x80 are ASCII.
char16_t Cp437ToUtf16(uint8_t byte);

std::u16string Cp437ToUtf16(ByteSpan bytes);

}  // namespace velmora
