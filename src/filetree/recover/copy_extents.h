// Copying a file's bytes out of the device along its extent list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filetree/data_run_list.h"
#include "filetree/recover/extent_walk.h"
#include "filetree/recover/output_sink.h"
#include "filetree/recover/recovery_context.h"

namespace velmora {

// Reads are at most 128 sectors (64 KiB).
inline constexpr int64_t RECOVER_SECTORS_PER_READ = 128;
inline constexpr size_t RECOVER_READ_BYTES = static_cast<size_t>(RECOVER_SECTORS_PER_READ * SECTOR_SIZE);

// Reads `count` sectors (at most RECOVER_SECTORS_PER_READ) from `start` into `buffer`.
// Whatever cannot be read comes back as zeros: after a failed read the sectors are read
// one by one, so only the sectors that really fail become zeros. A negative `start`
// (a run that lies nowhere) yields zeros without reading. Returns false when any sector
// came back as zeros because it could not be read (here or by a rescue reader below).
bool ReadSectorsOrZeros(IStorageDev* device, uint8_t* buffer, int64_t start, int64_t count);

// ReadSectorsOrZeros for the file being written; a sector that could not be read marks the
// file damaged in the context.
void ReadFileSectors(RecoveryContext* context, uint8_t* buffer, int64_t start, int64_t count);

// The first sector of cluster `cluster`, or -1 when the cluster is negative or the sum
// overflows (a run that points nowhere).
int64_t ClusterToSector(const RecoveryContext& context, int64_t cluster);

// Writes `count` bytes to the sink and reports them. RECOVER_FAILED when the sink fails.
RecoverResult WritePiece(RecoveryContext* context, IOutputSink* sink, const uint8_t* bytes, size_t count);
// Writes `count` zero bytes in pieces of at most 64 KiB, reporting each.
RecoverResult WriteZeros(RecoveryContext* context, IOutputSink* sink, uint64_t count);

// The pieces CopyExtents reads and writes for `list` at the context's volume layout: the
// same walk, so that a reader working ahead of the copy makes exactly its requests.
ExtentWalk CopyWalkOf(IDataRunList* list, const RecoveryContext& context, uint64_t size);

// Whether CopyExtents reads this walk's pieces on a thread of their own (large files) or in
// turn with the writing.
bool CopiesReadingAhead(const ExtentWalk& walk, const RecoveryContext& context);

// Copies the runs of `list` in order until `size` bytes are written or the runs end.
// Sparse runs are written as zeros without reading; unreadable sectors become zeros, so
// the file keeps its length; never more than `size` bytes are written. A file with at least
// the context's readAheadMinBytes to read has its next pieces read while the previous ones
// are written (a smaller one is not worth a thread); the reads, the written bytes and the
// results are the same either way.
RecoverResult CopyExtents(IDataRunList* list, RecoveryContext* context, IOutputSink* sink, uint64_t size);

}  // namespace velmora
