// Copying an NTFS-compressed file: its runs are walked in compression units of 16
// clusters; stored units are copied, sparse units are zeros, compressed units are read
// into one buffer and expanded with LZNT1.
#pragma once

#include <cstdint>

#include "filetree/data_run_list.h"
#include "filetree/recover/output_sink.h"
#include "filetree/recover/recovery_context.h"

namespace velmora {

// Compressed units are read into one 64 KiB buffer, so clusters may be at most 4 KiB.
inline constexpr int32_t COMPRESSED_MAX_SECTORS_PER_CLUSTER = 8;

// Writes `size` bytes of the file (fewer when the runs end first). Every compressed unit
// yields exactly its 16 clusters of output, zero-filled behind what its chunks give, so
// a damaged unit never shifts the data behind it. RECOVER_FAILED when the cluster is too
// large or a write fails; RECOVER_ABORTED on a stop request.
RecoverResult CopyCompressed(IDataRunList* list, RecoveryContext* context, IOutputSink* sink, uint64_t size);

}  // namespace velmora
