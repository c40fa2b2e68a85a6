// Index buffers ("INDX", 4096 bytes) of folder indexes: the full scan takes one as evidence
// when all its entries name the same parent folder. Its VCN, mapped through the folder's
// $INDEX_ALLOCATION runs, gives the cluster it lies in, and so the volume's first sector.
// Offsets are those of docs/formats/ntfs.md.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "filetree/data_run.h"
#include "storage/devices/byte_reader.h"

namespace velmora {

inline constexpr size_t NTFS_INDEX_BUFFER_SIZE = 4096;

struct IndexBufferFacts {
  int64_t folderRecord = 0;  // the parent all entries name (48-bit record number)
  uint64_t vcn = 0;
};

// Whether the bytes start with "INDX" (the cheap test before parsing).
bool HasIndexBufferSignature(ByteSpan bytes);

// Parses the first 4096 bytes of `bytes` (fixups applied to a copy). Nullopt when they are
// not a buffer, an entry does not fit, or the entries name different folders or none.
std::optional<IndexBufferFacts> ParseIndexBuffer(ByteSpan bytes);

// The sector, relative to the volume, where the buffer with that VCN lies in a folder whose
// index allocation has `runs` with clusters of `sectorsPerCluster`; nullopt when it lies
// past the runs, in a sparse run, or the numbers overflow. Buffers are numbered in clusters
// when a cluster holds at most one buffer, else in 512-byte units.
std::optional<int64_t> IndexBufferVolumeSector(const std::vector<DataRun>& runs, int32_t sectorsPerCluster,
                                               uint64_t vcn);

}  // namespace velmora
