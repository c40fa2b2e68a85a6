// The image containers a source file can be: evidence-file sets, virtual-machine disks and raw
// images cut into pieces. Each is recognised by its own signature, never by its file name
// alone, and is read through a device that presents the disk inside.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

enum class ContainerKind { None, Ewf, Vhd, Vhdx, Vmdk, Qcow, SplitRaw };

// Short names for the command line and JSON: "none", "ewf", "vhd", "vhdx", "vmdk", "qcow",
// "split".
const char* ContainerKindName(ContainerKind kind);
// What a person calls it: "EWF evidence file (E01)", "VHD virtual disk", ...
const char* ContainerKindTitle(ContainerKind kind);

// Bytes read from the start of a file for recognising its container.
inline constexpr size_t CONTAINER_HEAD_BYTES = 1024;
// Bytes read from the end: a fixed-size VHD has its only footer in the last 512 bytes.
inline constexpr size_t CONTAINER_TAIL_BYTES = 512;

// The container whose signature the file's first bytes (`head`, up to CONTAINER_HEAD_BYTES)
// or its last 512 bytes (`tail`, empty when the file is shorter) carry; None for any other
// file. Split raw images carry no signature and are never returned here.
//   EWF:  "EVF\x09\x0d\x0a\xff\x00" (E01) or "EVF2\x0d\x0a\x81\x00" (Ex01) at 0
//   VHD:  "conectix" at 0 (a dynamic disk's footer copy) or in the footer at the end
//   VHDX: "vhdxfile" at 0
//   VMDK: "KDMV" (sparse extent) or "COWD" (ESX sparse extent) at 0, or a descriptor text
//         ("# Disk DescriptorFile" near the start)
//   QCOW: "QFI\xfb" at 0
ContainerKind DetectContainer(std::span<const uint8_t> head, std::span<const uint8_t> tail);

}  // namespace velmora
