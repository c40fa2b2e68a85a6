/*
 * Recognises an image container by comparing the first and last bytes of a file with fixed
 * signatures, and gives each kind its short name and its title. DetectContainer tries the kinds in
 * a fixed order and returns the first that matches, so the order decides for a file that carries
 * two signatures.
 */
#include "storage/devices/container_kind.h"

#include <algorithm>
#include <string_view>

namespace velmora {
namespace {

bool StartsWith(std::span<const uint8_t> bytes, std::string_view signature) {
  // The size test comes first, so a short or empty buffer never matches and is not read past its
  // end. The cast to uint8_t matters where char is signed: there '\xff' is -1 and would never
  // equal the byte 255.
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool Contains(std::span<const uint8_t> bytes, std::string_view text) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  return std::string_view(begin, bytes.size()).find(text) != std::string_view::npos;
}

// A descriptor is a short text file; it opens with its comment line, possibly after a few
// blank lines, or (hand-written ones) straight with the version line.
bool IsVmdkDescriptor(std::span<const uint8_t> head) {
  // The comment line is searched for in the first 256 bytes at most, which leaves room for blank
  // lines before it without accepting the phrase deep inside another file.
  const auto window = head.first(std::min<size_t>(head.size(), 256));
  return Contains(window, "# Disk DescriptorFile") ||
         (StartsWith(head, "version=") && Contains(head, "createType="));
}

}  // namespace

const char* ContainerKindName(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::None:
      return "none";
    case ContainerKind::Ewf:
      return "ewf";
    case ContainerKind::Vhd:
      return "vhd";
    case ContainerKind::Vhdx:
      return "vhdx";
    case ContainerKind::Vmdk:
      return "vmdk";
    case ContainerKind::Qcow:
      return "qcow";
    case ContainerKind::SplitRaw:
      return "split";
  }
  // Reached just for a value outside the enumerators, such as a cast integer.
  return "none";
}

const char* ContainerKindTitle(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::None:
      return "raw image";
    case ContainerKind::Ewf:
      return "EWF evidence file (E01)";
    case ContainerKind::Vhd:
      return "VHD virtual disk";
    case ContainerKind::Vhdx:
      return "VHDX virtual disk";
    case ContainerKind::Vmdk:
      return "VMDK virtual disk";
    case ContainerKind::Qcow:
      return "QCOW virtual disk";
    case ContainerKind::SplitRaw:
      return "split raw image";
  }
  return "raw image";
}

ContainerKind DetectContainer(std::span<const uint8_t> head, std::span<const uint8_t> tail) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the closing \x00 in the signature. A plain literal would be measured up to
  // its first NUL, and 7 bytes would be compared instead of 8.
  if (StartsWith(head, "EVF\x09\x0d\x0a\xff\x00"sv) || StartsWith(head, "EVF2\x0d\x0a\x81\x00"sv)) {
    return ContainerKind::Ewf;
  }
  if (StartsWith(head, "vhdxfile")) return ContainerKind::Vhdx;
  // Footers written by old tools are 511 bytes long, so the signature may start one byte in.
  const bool vhdFooter =
      StartsWith(tail, "conectix") || (!tail.empty() && StartsWith(tail.subspan(1), "conectix"));
  // The footer is tested before the VMDK and QCOW signatures, so a file with "KDMV" at its start
  // and a VHD footer at its end is reported as Vhd.
  if (StartsWith(head, "conectix") || vhdFooter) return ContainerKind::Vhd;
  if (StartsWith(head, "KDMV") || StartsWith(head, "COWD") || IsVmdkDescriptor(head))
    return ContainerKind::Vmdk;
  if (StartsWith(head, "QFI\xfb"sv)) return ContainerKind::Qcow;
  return ContainerKind::None;
}

}  // namespace velmora
