// Confirms a candidate partition with the carved files of the same scan: a file entry found
// inside the candidate whose first data sector starts a carved file of the entry's type is
// evidence that the candidate's geometry is right.
#pragma once

#include "scan/file_evidence_list.h"
#include "scan/searched_partition_info.h"

namespace velmora {

class CRawResultSet;

// Adds 1 to candidate->signatureMatchCount for every evidence entry found in
// [foundStartSector, foundStartSector + sectorCount) whose data sector, foundStartSector +
// firstCluster x sectorsPerCluster, lies in that range too and starts a record of the
// result set with the same type. Returns the number added.
uint64_t ConfirmBySignatures(const FileEvidenceList& evidence, const CRawResultSet* results,
                             CSearchedPartitionInfo* candidate);

}  // namespace velmora
