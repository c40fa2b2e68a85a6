// One disk's LDM database, read and parsed: its PRIVHEAD, the table of contents and VMDB when
// present, and the volume, component, partition and disk records of its VBLKs. Every member
// disk of a group carries the same database.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storage/devices/byte_reader.h"
#include "storage/devices/storage_dev.h"
#include "storage/dynamic/ldm_private_header.h"
#include "storage/dynamic/ldm_toc_block.h"
#include "storage/dynamic/ldm_vblk_records.h"
#include "storage/dynamic/ldm_vmdb.h"

namespace velmora {

// The database is read from the PRIVHEAD's configuration start: 2048 sectors, fewer when the
// disk ends sooner.
inline constexpr int64_t LDM_DATABASE_SECTORS = 2048;

struct LdmDatabase {
  LdmPrivateHeader header;
  std::optional<LdmTocBlock> toc;
  std::optional<LdmVmdb> vmdb;
  std::vector<LdmVolumeRecord> volumes;
  std::vector<LdmComponentRecord> components;
  std::vector<LdmPartitionRecord> partitions;
  std::vector<LdmDiskRecord> disks;
  // Records dropped and inconsistencies seen, for the log.
  std::vector<std::string> notes;
};

// Parses a database already read; `database` starts at the configuration start.
LdmDatabase ParseLdmDatabase(const LdmPrivateHeader& header, ByteSpan database);

// nullopt when the disk has no PRIVHEAD or its database cannot be read.
std::optional<LdmDatabase> ReadLdmDatabase(IStorageDev& disk);

}  // namespace velmora
