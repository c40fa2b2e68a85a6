// The field types of a TIFF IFD entry, shared by the TIFF and the TIFF-based raw analysers.
#pragma once

#include <cstdint>

namespace velmora {

// Unit size of a field type: 1 BYTE, 2 ASCII, 6 SBYTE, 7 UNDEFINED take one byte; 3 SHORT and
// 8 SSHORT two; 4 LONG, 9 SLONG, 11 FLOAT and 13 IFD four; 5 RATIONAL, 10 SRATIONAL,
// 12 DOUBLE and the BigTIFF 16 LONG8, 17 SLONG8, 18 IFD8 eight. Unknown types count one byte.
inline int64_t TiffTypeUnit(uint16_t type) {
  switch (type) {
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;
    default:
      return 1;
  }
}

}  // namespace velmora
