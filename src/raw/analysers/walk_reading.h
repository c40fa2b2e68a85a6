// Reading helpers for the structure walks of the document and archive analysers: bounded
// views of the window reader, and where the device ends seen from a carved file's first
// byte. A walk stops at the last record it could prove, but that record's declared size
// may reach past the device (a file cut by the end of a card or image); such a length is
// cut at the device's end, so a carved file never names bytes that do not exist.
#pragma once

#include <cstdint>
#include <optional>

#include "raw/readers/byte_window_reader.h"
#include "storage/devices/byte_reader.h"
#include "storage/devices/storage_dev.h"

namespace velmora {

// `count` bytes at `offset` of the file (count at most 512), or nullopt when they are not
// all on the device or cannot be read. Valid until the next read of any window reader.
std::optional<ByteSpan> WindowSpan(ByteWindowReader& reader, int64_t offset, int32_t count);

// Bytes from the start of sector `fileStartSector` to the device's end; 0 when the sector
// lies outside the device.
int64_t BytesToDeviceEnd(IStorageDev* device, int64_t fileStartSector);

// `length`, or the bytes left on the device from the file's start when that is less.
int64_t CutAtDeviceEnd(int64_t length, IStorageDev* device, int64_t fileStartSector);

// `pos`, moved past the line end (CR LF, LF or CR) that stands there, if any: text formats
// whose last line is a closing tag or comment end after its line break.
int64_t AfterLineEnd(ByteWindowReader& reader, int64_t pos);

}  // namespace velmora
