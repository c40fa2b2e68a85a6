// Camera raw pictures in TIFF form beyond Canon's, Sony's and DNG (Nikon NEF and NRW, Olympus
// ORF, Panasonic RW2, Pentax PEF): their type numbers, how a file's first bytes tell its
// maker, and the family that declares them (carved by `TiffFiles`).
#pragma once

#include <cstdint>
#include <optional>

#include "raw/analysers/raw_type_registration.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr int32_t RAW_TYPE_NEF = 110;
inline constexpr int32_t RAW_TYPE_NRW = 111;
inline constexpr int32_t RAW_TYPE_ORF = 112;
inline constexpr int32_t RAW_TYPE_RW2 = 113;
inline constexpr int32_t RAW_TYPE_PEF = 114;

// The raw type that the start of a file (its first sector or more) proves: Olympus' "IIRO",
// "IIRS" and "MMOR" headers, Panasonic's "IIU" 00, and in a TIFF header ("II*" 00, "MM" 00
// "*") a DNGVersion tag or a Make (and Model) of a camera maker whose raw files are TIFF:
// NIKON (NRW for the COOLPIX models), PENTAX, RICOH and ASAHI, SONY (SR2 for the DSC-R1), and
// Canon with the CR2 mark. Nothing for any other file, a plain TIFF included.
std::optional<int32_t> CameraRawTypeOf(ByteSpan head);

const RawAnalyserFamily& CameraRawFamily();

}  // namespace velmora
