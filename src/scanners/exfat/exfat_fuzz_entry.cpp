/*
 * Runs arbitrary bytes through the exFAT code, either as a whole volume mounted from memory and
 * built into a tree, or as a bare run of directory entries; results are discarded.
 */
#include "scanners/exfat/exfat_fuzz_entry.h"

#include <cstring>
#include <vector>

#include "filetree/file_node.h"
#include "scanners/exfat/exfat_boot_region.h"
#include "scanners/exfat/exfat_tree_builder.h"
#include "scanners/exfat/exfat_volume.h"
#include "storage/devices/bytes_dev.h"

namespace velmora {
void FuzzExFATVolume(const uint8_t* data, size_t size) {
  const ByteSpan bytes(data, size);
  CheckExFATBootRegion(bytes);
  const ExFATBootParse parse = ParseExFATBootSector(bytes);
  if (!parse.boot) return;
  CBytesDev device(data, size);
  std::unique_ptr<ExFATVolume> volume = ExFATVolume::MountWithGeometry(&device, *parse.boot);
  if (!volume) return;
  // With no callback nothing can request a stop, so the build runs to its end and returns a root,
  // which the caller must delete.
  DeleteTree(BuildExFATTreeFromVolume(*volume, nullptr));
}

void FuzzExFATEntrySets(const uint8_t* data, size_t size) {
  for (bool deleted : {false, true}) {
    ExFATEntrySetParser parser(deleted);
    // A tail shorter than one entry is not fed: 70 bytes give two 32-byte entries, and the last 6
    // reach only the checksum below.
    for (size_t offset = 0; offset + EXFAT_ENTRY_SIZE <= size; offset += EXFAT_ENTRY_SIZE) {
      const ExFATEntryEvent event = parser.Feed(ByteSpan(data + offset, EXFAT_ENTRY_SIZE));
      if (event.kind == ExFATEntryEvent::Kind::kSet) ExFATTimestampToFileTime(event.set.modified);
    }
    parser.End();
  }
  ExFATEntrySetChecksum(ByteSpan(data, size));
}

}  // namespace velmora
