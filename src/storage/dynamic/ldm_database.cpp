/*
 * Reads a disk's LDM database into memory and sorts its records by kind. ReadLdmDatabase finds the
 * PRIVHEAD, reads the sectors from its configuration start and passes them to ParseLdmDatabase,
 * which works on the buffer alone. A missing table of contents or VMDB does not stop the parsing
 * of the VBLK records.
 */
#include "storage/dynamic/ldm_database.h"

#include <vector>

namespace velmora {

LdmDatabase ParseLdmDatabase(const LdmPrivateHeader& header, ByteSpan database) {
  LdmDatabase db;
  db.header = header;
  // The table of contents is at sector 2 (sector 1 holds a copy on the databases seen).
  for (const size_t sector : {size_t{2}, size_t{1}}) {
    if (auto bytes = SubSpan(database, sector * SECTOR_SIZE, SECTOR_SIZE)) {
      if ((db.toc = ParseLdmTocBlock(*bytes))) break;
    }
  }
  if (db.toc && db.toc->configStart > 0 && db.toc->configStart < LDM_DATABASE_SECTORS) {
    if (auto bytes = SubSpan(database, static_cast<size_t>(db.toc->configStart) * SECTOR_SIZE, SECTOR_SIZE)) {
      db.vmdb = ParseLdmVmdb(*bytes);
    }
  }

  VblkScan scan = ReadVblkRecords(database);
  db.notes = std::move(scan.notes);
  for (const VblkRecord& record : scan.records) {
    // A sequence past the VMDB's last is only noted; the record is still parsed and used.
    if (db.vmdb && record.sequence > db.vmdb->lastSequence) {
      db.notes.push_back("VBLK group " + std::to_string(record.group) + " has sequence " +
                         std::to_string(record.sequence) + ", past the VMDB's last " +
                         std::to_string(db.vmdb->lastSequence));
    }
    if (auto v = ParseLdmVolume(record)) {
      db.volumes.push_back(std::move(*v));
    } else if (auto c = ParseLdmComponent(record)) {
      db.components.push_back(std::move(*c));
    } else if (auto p = ParseLdmPartition(record)) {
      db.partitions.push_back(std::move(*p));
    } else if (auto d = ParseLdmDisk(record)) {
      // A record of a known kind gets here only when its parser refused it, so it is noted as
      // dropped. Other kinds are passed over without a note.
      db.disks.push_back(std::move(*d));
    } else if (record.type == VBLK_TYPE_VOLUME || record.type == VBLK_TYPE_COMPONENT ||
               record.type == VBLK_TYPE_PARTITION || record.type == VBLK_TYPE_DISK ||
               record.type == VBLK_TYPE_DISK_BINARY_GUID) {
      db.notes.push_back("VBLK group " + std::to_string(record.group) + " of type " +
                         std::to_string(record.type) + " is cut short; record dropped");
    }
  }
  return db;
}

std::optional<LdmDatabase> ReadLdmDatabase(IStorageDev& disk) {
  const std::optional<LdmPrivateHeader> header = FindLdmPrivateHeader(disk);
  if (!header) return std::nullopt;
  const int64_t sectors = disk.GetSectorCount();
  if (header->configStart <= 0 || header->configStart >= sectors) return std::nullopt;
  int64_t count = LDM_DATABASE_SECTORS;
  // Near the disk's end the read stops two sectors short of it: with 10000 sectors and a start of
  // 9000, 998 sectors are read.
  if (sectors - header->configStart - 2 <= LDM_DATABASE_SECTORS) count = sectors - header->configStart - 2;
  if (count <= 0) return std::nullopt;
  std::vector<uint8_t> buffer(static_cast<size_t>(count * SECTOR_SIZE));
  if (!disk.ReadSectors(buffer.data(), header->configStart, count)) return std::nullopt;
  return ParseLdmDatabase(*header, buffer);
}

}  // namespace velmora
