/*
 * Saves checked files of a tree so that a file gets its real name only after it is whole.
 * RecoverFolder walks the subtree and passes the files it meets to RecoverChildFile, which runs
 * WriteChildFile (fill a temporary file through RecoverFile) and then PublishChildFile (name it,
 * set it aside or remove it). RecoverFile checks the node, picks a sink and a copy routine from
 * the file's attributes and run list, then sets mode and times and closes. The RecoveryContext
 * carries the counts, the failure reason, the digest and the stop request between these steps.
 */
#include "filetree/recover/file_recovery.h"

#include <vector>

#include "filetree/recover/checked_tree_walk.h"
#include "filetree/recover/copy_compressed.h"
#include "filetree/recover/copy_extents.h"
#include "filetree/recover/destination.h"
#include "filetree/recover/efs_raw_stream.h"
#include "filetree/recover/file_sink.h"
#include "filetree/recover/file_time_conversion.h"
#include "filetree/recover/safe_name.h"
#include "filetree/recover/written_sha256.h"
#include "filetree/utf.h"
#include "log/log.h"
#include "platform/errno_text.h"
#include "platform/output_file.h"

namespace velmora {

namespace {

// Encrypted data is stored in whole 512-byte blocks; the stream carries all of them.
constexpr uint64_t kEncryptedBlock = 512;

// Keeps the first reason: a copy step knows more about the cause than RecoverFile, whose later
// call with a general text then changes nothing.
RecoverResult FailWith(RecoveryContext* context, std::string reason) {
  if (context != nullptr && context->failReason.empty()) {
    context->failReason = std::move(reason);
  }
  return RECOVER_FAILED;
}

std::string NameForLog(IFileProperties* properties) {
  const char16_t* name = properties->GetName();
  const int32_t length = properties->GetNameLength();
  if (name == nullptr || length <= 0) {
    return {};
  }
  return Utf16ToUtf8(std::u16string_view(name, static_cast<size_t>(length)));
}

RecoverResult CopyResident(RecoveryContext* context, CFileNode* node, IOutputSink* sink) {
  if (context->recordReader == nullptr) {
    LogA2("no NTFS record reader for resident data");
    return FailWith(context, "its data lies in an NTFS record that cannot be read here");
  }
  std::vector<uint8_t> data;
  if (!context->recordReader->ReadResidentData(node, &data)) {
    return FailWith(context, "its data in the NTFS record could not be read");
  }
  // The record decides how much is written here, not writeSize, up to NTFS_RESIDENT_DATA_MAX
  // bytes.
  if (data.size() > NTFS_RESIDENT_DATA_MAX) {
    data.resize(NTFS_RESIDENT_DATA_MAX);
  }
  return WritePiece(context, sink, data.data(), data.size());
}

RecoverResult WriteData(RecoveryContext* context, CFileNode* node, IOutputSink* sink, uint64_t writeSize) {
  IFileProperties* properties = node->GetProperties();
  IDataRunList* list = properties->GetDataRunList();
  if (list == nullptr) {
    return properties->GetSize() == 0 ? RECOVER_OK : FailWith(context, "no extents hold its data");
  }
  // Tested before compression: resident data lies in the record itself, so there are no extents
  // for either copy routine to walk.
  if (list->IsResident()) {
    return CopyResident(context, node, sink);
  }
  if ((properties->GetAttributes() & ATTR_COMPRESSED) != 0) {
    return CopyCompressed(list, context, sink, writeSize);
  }
  return CopyExtents(list, context, sink, writeSize);
}

// The hidden bit and the other attributes have no Linux form; read-only is the mode.
// Times with their valid bit set are restored; the creation time cannot be set on Linux.
void ApplyModeAndTimes(platform::OutputFile* file, IFileProperties* properties) {
  const bool readOnly = (properties->GetAttributes() & ATTR_READONLY) != 0;
  file->SetMode(readOnly ? RECOVERED_READ_ONLY_MODE : RECOVERED_FILE_MODE);
  const uint32_t valid = properties->GetValidFields();
  FileTime time = 0;
  std::optional<platform::Timestamp> access;
  std::optional<platform::Timestamp> modification;
  if ((valid & PROP_ACCESS_TIME) != 0) {
    access = FileTimeToTimestamp(*properties->GetAccessTime(&time));
  }
  if ((valid & PROP_MODIFICATION_TIME) != 0) {
    modification = FileTimeToTimestamp(*properties->GetModificationTime(&time));
  }
  // A failure here is only logged: the content is complete, so the file still counts as saved.
  if ((access || modification) && !file->SetTimes(access, modification)) {
    LogA2("Set file time CreateFile fail: %d", file->LastError());
  }
}

// Starts the EFS raw backup stream when the file's metadata can be read; without it the
// ciphertext is copied as it is stored.
bool BeginEfsStream(RecoveryContext* context, CFileNode* node, IOutputSink* fileSink, uint64_t size,
                    std::optional<EfsDataSink>* efs) {
  std::vector<uint8_t> metadata;
  // The reader is not null here, since Prepare refuses an encrypted file without one. Empty or
  // oversized metadata is treated like unreadable metadata: true is returned with `efs` unset, and
  // the caller writes the plain ciphertext. False means that the prologue could not be written.
  if (!context->recordReader->ReadEfsStream(node, &metadata) || metadata.empty() ||
      metadata.size() > NTFS_EFS_STREAM_MAX) {
    LogA2("reading efs stream fail, copying the stored data: %s", NameForLog(node->GetProperties()).c_str());
    return true;
  }
  if (!WriteEfsPrologue(fileSink, metadata)) {
    return false;
  }
  efs->emplace(fileSink, size);
  return true;
}

RecoverResult Finish(RecoveryContext* context, CFileNode* node, uint64_t writeSize, uint64_t size) {
  // For a size of 1000 copied as 1024, 24 bytes are taken back from both the context and the
  // callback. writeSize is never below size and exceeds it by at most 511, so the subtraction does
  // not wrap and the cast below loses nothing.
  const uint64_t extra = writeSize - size;
  context->bytesWritten -= std::min(context->bytesWritten, extra);
  ++context->filesSaved;
  if (context->fileDamaged) {
    ++context->filesDamaged;
    node->damaged = true;
  }
  if (context->callback == nullptr) {
    return RECOVER_OK;
  }
  context->callback->SubtractBytes(static_cast<uint32_t>(extra));
  // The file is whole and closed: a stop heard now ends the walk after it, but does not undo it.
  if (context->callback->FileDone(1) == RECOVER_CALLBACK_STOP) {
    context->stopRequested = true;
  }
  return RECOVER_OK;
}

// Takes back Finish's counts for a file that was written whole but could not be named.
void UndoSaved(RecoveryContext* context, bool damaged) {
  context->filesSaved -= std::min<uint64_t>(context->filesSaved, 1);
  if (damaged) {
    context->filesDamaged -= std::min<uint64_t>(context->filesDamaged, 1);
  }
}

// Checks of RecoverFile's first steps; fills the context's volume fields.
RecoverResult Prepare(RecoveryContext* context, CFileNode* node) {
  if (context == nullptr || node == nullptr) {
    return RECOVER_FAILED;
  }
  if (!node->GetVolumeLocation(&context->volumeStartSector, &context->sectorsPerCluster)) {
    return FailWith(context, "it belongs to no volume");
  }
  IFileProperties* properties = node->GetProperties();
  if (properties == nullptr || (properties->GetAttributes() & ATTR_DIRECTORY) != 0) {
    return FailWith(context, "it is not a file");
  }
  // The name is announced before the remaining checks, so a file they refuse has been shown as
  // well. A stop here leaves failReason empty; PublishChildFile fills in a general text.
  if (context->callback != nullptr &&
      context->callback->SetCurrentFile(properties->GetName()) == RECOVER_CALLBACK_STOP) {
    return RECOVER_ABORTED;
  }
  const uint16_t attributes = properties->GetAttributes();
  // RecoverFile casts the size to unsigned, where a negative one would become huge.
  if (context->sectorsPerCluster <= 0 || properties->GetSize() < 0) {
    return FailWith(context, "its volume's layout or its size is not valid");
  }
  if ((attributes & ATTR_COMPRESSED) != 0 &&
      context->sectorsPerCluster > COMPRESSED_MAX_SECTORS_PER_CLUSTER) {
    return FailWith(context, "compressed on a volume whose clusters are larger than 4 KiB");
  }
  if ((attributes & ATTR_ENCRYPTED) != 0 && context->recordReader == nullptr) {
    LogA2("no NTFS record reader for encrypted file %s", NameForLog(properties).c_str());
    return FailWith(context, "encrypted, and its NTFS record cannot be read here");
  }
  return RECOVER_OK;
}

}  // namespace

std::string DestinationNameFor(const RecoveryContext& context, IFileProperties* properties) {
  std::string name = SafeNameOf(properties);
  if (properties != nullptr && (properties->GetAttributes() & ATTR_ENCRYPTED) != 0 &&
      context.recordReader != nullptr) {
    name += EFS_FILE_SUFFIX;
  }
  return name;
}

RecoverResult RecoverFile(RecoveryContext* context, CFileNode* node, const std::string& path,
                          platform::OutputFile* created) {
  if (context != nullptr) {
    // A file the build marked damaged (its data touches unreadable sectors, or lies past the
    // end of a source cut short, where reads give zeros without an error) stays damaged.
    context->fileDamaged = node != nullptr && node->damaged;
    context->failReason.clear();
    context->writtenSha256.clear();
  }
  const RecoverResult prepared = Prepare(context, node);
  if (prepared != RECOVER_OK) {
    return prepared;
  }
  IFileProperties* properties = node->GetProperties();
  platform::OutputFile opened;
  // `created` stays the caller's object: after an early return it may still be open, and
  // WriteChildFile closes it.
  platform::OutputFile& file = created != nullptr && created->IsOpen() ? *created : opened;
  if (!file.IsOpen() && !file.OpenForRewrite(path)) {
    LogW1(L"Error code:%d", file.LastError());
    return FailWith(context, platform::ErrnoText(file.LastError()));
  }
  // One digest per thread, reused from file to file.
  thread_local WrittenSha256 digest;
  // When the digest cannot start, the file is saved all the same and writtenSha256 stays empty.
  const bool hashing = context->hashWritten && digest.Begin();
  FileSink fileSink(&file, hashing ? &digest : nullptr);
  const uint64_t size = static_cast<uint64_t>(properties->GetSize());
  std::optional<EfsDataSink> efs;
  if ((properties->GetAttributes() & ATTR_ENCRYPTED) != 0 &&
      !BeginEfsStream(context, node, &fileSink, size, &efs)) {
    return FailWith(context, platform::ErrnoText(file.LastError()));
  }
  // Only the framed stream is rounded up to whole blocks: 1000 bytes become 1024, while 1024 and 0
  // stay as they are. A plain copy is given the exact size, also for ciphertext whose metadata
  // could not be read.
  const uint64_t writeSize = efs ? (size + kEncryptedBlock - 1) / kEncryptedBlock * kEncryptedBlock : size;
  // EfsDataSink sits on top of fileSink, so the digest given to fileSink covers the stream's
  // headers as well as the ciphertext.
  IOutputSink* sink = efs ? static_cast<IOutputSink*>(&*efs) : &fileSink;
  RecoverResult result = WriteData(context, node, sink, writeSize);
  // Must come before the file is closed: EfsDataSink holds back a last block shorter than 64 KiB,
  // so a small file's ciphertext has not reached the file until now.
  if (result == RECOVER_OK && efs && !efs->Finish()) {
    result = RECOVER_FAILED;
  }
  if (result == RECOVER_FAILED) {
    // An error number of 0 means that the file itself reported none; the general text is kept only
    // if the copy step left no reason.
    return FailWith(context, file.LastError() != 0 ? platform::ErrnoText(file.LastError())
                                                   : std::string("its data could not be copied"));
  }
  if (result == RECOVER_ABORTED) {
    context->failReason = "stopped before it was complete";
    return result;
  }
  // After the last write, which would move the modification time again, and before Close, since
  // both are set through the open file.
  ApplyModeAndTimes(&file, properties);
  // Some file systems report a failed write only at close, so the counts in Finish wait for it.
  if (!file.Close()) {
    LogW1(L"Error code:%d", file.LastError());
    return FailWith(context, platform::ErrnoText(file.LastError()));
  }
  if (hashing) context->writtenSha256 = digest.Hex();
  return Finish(context, node, writeSize, size);
}

WrittenChildFile WriteChildFile(RecoveryContext* context, const std::string& rootDestination,
                                CFileNode* child, const std::optional<std::string>& folder) {
  WrittenChildFile written;
  written.name = DestinationNameFor(*context, child->GetProperties());
  FileOutcome& outcome = written.outcome;
  outcome.node = child;
  // The name it is meant to have, in the folder its temporary file landed in.
  outcome.path = (folder ? *folder + "/" : rootDestination) + written.name;
  int error = 0;
  platform::OutputFile created;
  if (!CreatePartialFile(&written.partial, rootDestination, folder, &error, &created)) {
    // An empty partial is how PublishChildFile recognises that there is nothing to rename or set
    // aside.
    written.partial.clear();
    outcome.reason = platform::ErrnoText(error);
    return written;
  }
  // A temporary file outside `folder` means that CreatePartialFile fell back to the root
  // destination. The "/" keeps "/out/ab/x" from passing as part of "/out/a". The path has to
  // follow, since a failed file is set aside under a name built from it.
  if (folder && !written.partial.starts_with(*folder + "/")) {
    outcome.path = rootDestination + written.name;
  }
  written.result = RecoverFile(context, child, written.partial, &created);
  created.Close();  // a file that failed is set aside when it is named, closed
  // Copied now because the next RecoverFile on this context resets its per-file fields, and other
  // files may be written before this one is published.
  written.damaged = context->fileDamaged;
  written.stopAsked = context->stopRequested;
  if (written.result == RECOVER_OK) {
    written.sha256 = std::move(context->writtenSha256);
  } else {
    outcome.reason = context->failReason;
  }
  return written;
}

RecoverResult PublishChildFile(RecoveryContext* context, const std::string& rootDestination,
                               const std::optional<std::string>& folder, WrittenChildFile written) {
  FileOutcome& outcome = written.outcome;
  if (written.partial.empty()) {
    LogA2("recover file fail, :%s", written.name.c_str());
    ++context->filesFailed;
    context->outcomes.push_back(std::move(outcome));
    return RECOVER_FAILED;
  }
  RecoverResult result = written.result;
  if (result == RECOVER_OK) {
    int error = 0;
    // On success outcome.path becomes the name really given, which may be numbered or lie in the
    // root destination.
    if (PublishPartialFile(written.partial, &outcome.path, written.name, rootDestination, folder, &error)) {
      outcome.saved = true;
      outcome.damaged = written.damaged;
      outcome.sha256 = std::move(written.sha256);
      context->outcomes.push_back(std::move(outcome));
      // The file is kept and recorded as saved; RECOVER_ABORTED only ends the walk.
      return written.stopAsked ? RECOVER_ABORTED : RECOVER_OK;
    }
    // Whole, but no name could be given to it: it is not kept.
    UndoSaved(context, written.damaged);
    outcome.reason = platform::ErrnoText(error);
    int removeError = 0;
    if (!platform::RemoveFile(written.partial, &removeError)) {
      LogA2("cannot remove unnamed file %s: %d", written.partial.c_str(), removeError);
    }
    result = RECOVER_FAILED;
  } else {
    // Failed and aborted files both come here. An empty keptAs means that nothing was kept.
    outcome.keptAs = SetAsideIncomplete(written.partial, outcome.path);
  }
  // An aborted file gets an outcome but is not counted as failed.
  if (result == RECOVER_FAILED) {
    LogA2("recover file fail, :%s", written.name.c_str());
    ++context->filesFailed;
  }
  if (outcome.reason.empty()) outcome.reason = "it could not be written";
  context->outcomes.push_back(std::move(outcome));
  return result;
}

RecoverResult RecoverChildFile(RecoveryContext* context, const std::string& rootDestination, CFileNode* child,
                               const std::optional<std::string>& folder) {
  return PublishChildFile(context, rootDestination, folder,
                          WriteChildFile(context, rootDestination, child, folder));
}

namespace {

// The plain walk: each file is written as the walk reaches it.
class SerialSave : public ICheckedTreeVisitor {
 public:
  SerialSave(RecoveryContext* context, const std::string& rootDestination)
      : context_(context), rootDestination_(rootDestination) {}
  // A failed file returns true so that the walk goes on; false, for a stop, ends it and makes
  // RecoverFolder report RECOVER_ABORTED.
  bool File(CFileNode* file, const std::optional<std::string>& folder) override {
    return RecoverChildFile(context_, rootDestination_, file, folder) != RECOVER_ABORTED;
  }

 private:
  RecoveryContext* context_;
  const std::string& rootDestination_;
};

}  // namespace

RecoverResult RecoverFolder(RecoveryContext* context, const std::string& rootDestination, CFileNode* folder,
                            const std::optional<std::string>& destinationFolder) {
  if (context == nullptr || folder == nullptr) {
    return RECOVER_FAILED;
  }
  SerialSave save(context, rootDestination);
  return WalkCheckedTree(folder, destinationFolder, &save) ? RECOVER_OK : RECOVER_ABORTED;
}

}  // namespace velmora
