#include "scanners/ntfs/ntfs_file_properties.h"

#include <algorithm>
#include <optional>

#include "filetree/file_flags.h"
#include "scanners/ntfs/mapping_pairs.h"
#include "scanners/ntfs/mft_record.h"
#include "scanners/ntfs/ntfs_data_run_lists.h"
#include "scanners/ntfs/ntfs_file_name.h"
#include "storage/devices/byte_reader.h"

namespace velmora {
namespace {

// The standard-information bits that carry over into the attribute word.
constexpr uint32_t kCopiedAttributes = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;
constexpr uint64_t kFirstUserRecord = 5;
constexpr uint32_t kStandardInformationLength = 40;
// A damaged record cannot make the walk over its file names long.
constexpr int kMaxFileNamesLooked = 64;

std::optional<NtfsFileName> FileNameAt(const NtfsFileRecordSet& records, int index) {
  const auto found = FindAttribute(records, NTFS_ATTR_FILE_NAME, index);
  if (!found || found->attribute.IsNonResident()) return std::nullopt;
  const auto value = found->attribute.FixedOffsetValue();
  return value ? ParseFileName(*value) : std::nullopt;
}

std::optional<NtfsStandardInformation> StandardInformation(const NtfsFileRecordSet& records) {
  const auto found = FindAttribute(records, NTFS_ATTR_STANDARD_INFORMATION, 0);
  if (!found || found->attribute.IsNonResident()) return std::nullopt;
  const auto offset = found->attribute.ValueOffset();
  // With the usual value offset of 24 the attribute must be at least 24 + 40 = 64 bytes long.
  if (!offset || found->attribute.Length() < uint32_t{*offset} + kStandardInformationLength)
    return std::nullopt;
  const auto value = found->attribute.FixedOffsetValue();
  return value ? ParseStandardInformation(*value) : std::nullopt;
}

// One non-resident piece of the unnamed data: where it starts in the file and its runs.
struct DataPiece {
  uint64_t startVcn = 0;
  std::vector<DataRun> runs;
  std::optional<uint64_t> realSize;  // only the piece at VCN 0 holds the real size
};

}  // namespace

// Fills the fields of a properties object step by step; a friend so the class keeps no
// setters that a tree user could call.
class NtfsPropertiesBuilder {
 public:
  NtfsPropertiesBuilder(const NtfsFileRecordSet& records, uint64_t recordSector, int64_t clusterLimit)
      : records_(records), clusterLimit_(clusterLimit), props_(std::make_unique<CNTFSFileProperties>()) {
    props_->recordSector_ = recordSector;
  }

  bool TakeFileName(int64_t* parent, size_t link);
  void TakeStandardInformation();
  void TakeRecordState();
  void TakeData();
  std::unique_ptr<CNTFSFileProperties> Finish(int32_t sectorsPerCluster);

 private:
  void TakeName(const NtfsFileName& chosen);
  bool TakeResidentData(const FoundAttribute& found);
  void TakePiece(const NtfsAttribute& attribute, std::vector<DataPiece>& pieces);
  void MergePieces(std::vector<DataPiece>& pieces);

  // Held by reference, so the record set must outlive the builder.
  const NtfsFileRecordSet& records_;
  int64_t clusterLimit_;
  std::unique_ptr<CNTFSFileProperties> props_;
};

// With several links every name is its own file in its own folder: the link's name and the
// link's parent belong together. A single link keeps the choice among a Win32 name and its
// DOS alias (the second name when it is Win32, else the first).
bool NtfsPropertiesBuilder::TakeFileName(int64_t* parent, size_t link) {
  const auto links = FileLinkNames(records_);
  if (links.size() >= 2) {
    if (link >= links.size() || links[link].name.empty()) return false;
    if (parent != nullptr) *parent = static_cast<int64_t>(links[link].parentRecord);
    TakeName(links[link]);
    return true;
  }
  if (link != 0) return false;
  const auto first = FileNameAt(records_, 0);
  if (!first) return false;
  const auto second = FileNameAt(records_, 1);
  const NtfsFileName& chosen = (second && second->nameSpace == NTFS_NAMESPACE_WIN32) ? *second : *first;
  if (chosen.name.empty()) return false;
  if (parent != nullptr) {
    if (second && second->parentRecord >= kFirstUserRecord) {
      *parent = static_cast<int64_t>(second->parentRecord);
    } else if (first->parentRecord >= kFirstUserRecord) {
      *parent = static_cast<int64_t>(first->parentRecord);
    } else {
      *parent = static_cast<int64_t>(chosen.parentRecord);
    }
  }
  TakeName(chosen);
  return true;
}

void NtfsPropertiesBuilder::TakeName(const NtfsFileName& chosen) {
  auto& p = *props_;
  p.name_ = chosen.name.substr(0, NTFS_MAX_NAME_LENGTH);
  if ((chosen.flags & NTFS_FILE_NAME_DIRECTORY) != 0) p.attributes_ |= ATTR_DIRECTORY;
  p.creationTime_ = p.modificationTime_ = p.accessTime_ = chosen.creationTime;
  p.size_ = static_cast<int64_t>(chosen.realSize);
}

void NtfsPropertiesBuilder::TakeStandardInformation() {
  const auto info = StandardInformation(records_);
  if (!info) return;
  auto& p = *props_;
  p.creationTime_ = info->creationTime;
  p.modificationTime_ = info->modificationTime;
  p.accessTime_ = info->accessTime;
  // OR keeps the directory bit that TakeFileName may have set.
  p.attributes_ |= static_cast<uint16_t>(info->attributes & kCopiedAttributes);
}

void NtfsPropertiesBuilder::TakeRecordState() {
  if (!NtfsRecordHeader(records_.Base()).IsInUse()) props_->state_ = FILE_STATE_DELETED;
}

bool NtfsPropertiesBuilder::TakeResidentData(const FoundAttribute& found) {
  const auto length = found.attribute.ValueLength();
  const auto offset = found.attribute.ValueOffset();
  if (!length || !offset || !found.attribute.ResidentValue()) return false;
  // The offset counts from the start of the record holding the attribute, which may be an
  // extension, and pairs with that record's sector: an attribute at 304 with its value at 24 gives
  // 328.
  const auto valueOffset = static_cast<int32_t>(found.recordOffset + *offset);
  props_->runs_ = std::make_unique<CResidentNTFSDataRunList>(found.recordSector, valueOffset);
  props_->size_ = *length;
  return true;
}

void NtfsPropertiesBuilder::TakePiece(const NtfsAttribute& attribute, std::vector<DataPiece>& pieces) {
  const auto pairs = attribute.MappingPairs();
  const auto vcn = attribute.StartingVcn();
  DataPiece piece;
  // A piece that cannot be decoded is left out whole; the others are still used.
  if (!pairs || !vcn || !DecodeMappingPairs(*pairs, piece.runs, clusterLimit_)) return;
  piece.startVcn = *vcn;
  if (*vcn == 0) piece.realSize = attribute.RealSize();
  pieces.push_back(std::move(piece));
}

// Extension records need not follow VCN order, so the pieces are put in order first.
void NtfsPropertiesBuilder::MergePieces(std::vector<DataPiece>& pieces) {
  if (pieces.empty()) return;
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const DataPiece& a, const DataPiece& b) { return a.startVcn < b.startVcn; });
  auto list = std::make_unique<CNoneResidentNTFSDataRunList>();
  for (const DataPiece& piece : pieces) {
    for (const DataRun& run : piece.runs) list->AddRun(run);
    // A real size above INT64_MAX would turn negative in the signed field, so it is ignored.
    if (piece.realSize && *piece.realSize <= static_cast<uint64_t>(INT64_MAX)) {
      const auto real = static_cast<int64_t>(*piece.realSize);
      // A positive size only grows here: a name size of 0 with a real size of 5000 gives 5000,
      // while a name size of 8000 stays.
      if (props_->size_ <= 0 || props_->size_ < real) props_->size_ = real;
    }
  }
  props_->runs_ = std::move(list);
}

void NtfsPropertiesBuilder::TakeData() {
  std::vector<DataPiece> pieces;
  bool holesAreReal = false;
  // The index counts named streams too, so they are stepped over below, and the loop ends at the
  // first index with no match.
  for (int index = 0;; ++index) {
    const auto found = FindAttribute(records_, NTFS_ATTR_DATA, index);
    if (!found) break;
    const NtfsAttribute& a = found->attribute;
    if (a.NameLength() != 0) continue;
    if ((a.Flags() & NTFS_ATTR_FLAG_COMPRESSED) != 0) props_->attributes_ |= ATTR_COMPRESSED;
    if ((a.Flags() & NTFS_ATTR_FLAG_ENCRYPTED) != 0) props_->attributes_ |= ATTR_ENCRYPTED;
    if (!a.IsNonResident()) {
      // Resident data is taken as the whole content, so pieces collected so far are dropped; an
      // unreadable resident value is skipped.
      if (TakeResidentData(*found)) return;
      continue;
    }
    if ((a.Flags() & (NTFS_ATTR_FLAG_SPARSE | NTFS_ATTR_FLAG_COMPRESSED)) != 0) holesAreReal = true;
    TakePiece(a, pieces);
  }
  MergePieces(pieces);
  // The list exists only after the merge, and not at all when no piece was decoded.
  if (props_->runs_ && !props_->runs_->IsResident()) props_->runs_->SetHolesAreReal(holesAreReal);
}

std::unique_ptr<CNTFSFileProperties> NtfsPropertiesBuilder::Finish(int32_t sectorsPerCluster) {
  // Encrypted wins: a file never shows as compressed and encrypted at once.
  if ((props_->attributes_ & ATTR_ENCRYPTED) != 0)
    props_->attributes_ &= static_cast<uint16_t>(~ATTR_COMPRESSED);
  // Must follow TakeData, because the repair counts the clusters of the finished list.
  if (sectorsPerCluster > 0) props_->FixNegativeSize(sectorsPerCluster);
  return std::move(props_);
}

int32_t CNTFSFileProperties::SetMark(uint8_t mark) {
  const uint8_t previous = mark_;
  mark_ = mark;
  return previous;
}

void CNTFSFileProperties::FixNegativeSize(int32_t sectorsPerCluster) {
  if (size_ >= 0 || sectorsPerCluster <= 0) return;
  auto* list = dynamic_cast<CNoneResidentNTFSDataRunList*>(runs_.get());
  const int64_t clusters = list != nullptr ? list->TotalClusters() : 0;
  size_ = CheckedMul(clusters, int64_t{sectorsPerCluster} * 512).value_or(INT64_MAX);
}

std::vector<NtfsFileName> FileLinkNames(const NtfsFileRecordSet& records) {
  std::vector<NtfsFileName> links;
  for (int index = 0; index < kMaxFileNamesLooked; ++index) {
    const auto found = FindAttribute(records, NTFS_ATTR_FILE_NAME, index);
    if (!found) break;
    if (found->attribute.IsNonResident()) continue;
    const auto value = found->attribute.FixedOffsetValue();
    auto name = value ? ParseFileName(*value) : std::nullopt;
    if (name && name->nameSpace != NTFS_NAMESPACE_DOS) links.push_back(std::move(*name));
  }
  return links;
}

std::unique_ptr<CNTFSFileProperties> MakeProperties(const NtfsFileRecordSet& records, uint64_t recordSector,
                                                    int64_t* parent, int32_t sectorsPerCluster,
                                                    int64_t clusterLimit, size_t link) {
  NtfsPropertiesBuilder builder(records, recordSector, clusterLimit);
  if (!builder.TakeFileName(parent, link)) return nullptr;
  builder.TakeStandardInformation();
  builder.TakeRecordState();
  builder.TakeData();
  return builder.Finish(sectorsPerCluster);
}

}  // namespace velmora
