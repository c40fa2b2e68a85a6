/*
 * Keeps one source's scan between runs. Open reads and checks the file and leaves either a parsed
 * scan in saved_ or, on a refusal, refused_ set, which turns later Restore and Save calls into
 * no-ops. Restore moves a complete scan out to the flow's controllers and lists; Save gathers the
 * same pieces, encodes them in memory and passes the bytes to WriteFileAtomically. Open has to run
 * before both, since it alone fills saved_ and finds out that an existing file must be left as it
 * is.
 */
#include "app/scan_session_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/scan_and_build_flow.h"
#include "app/source_identity.h"
#include "log/log.h"
#include "scan/file_system_search_controller.h"
#include "scan/raw_file_info.h"
#include "scan/session_codec.h"
#include "scanners/exfat/exfat_searched_partition_info.h"
#include "scanners/fat/fat_searched_partition_info.h"
#include "scanners/ntfs/searched_ntfs_partition_info.h"
#include "storage/devices/rescue_dev.h"

namespace velmora {
namespace {

std::string ErrnoReason(int error) { return std::strerror(error); }

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, bool* missing, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *missing = errno == ENOENT;
    *error = ErrnoReason(errno);
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  return true;
}

// Which scan options differ, in the command line's words.
std::string OptionDifference(const ScanOptions& saved, const ScanOptions& current) {
  // The first difference found is the one named: when both rawOnly and the type list differ, the
  // answer is --raw-only. The last return stands for a difference in any other setting.
  if (saved.rawOnly != current.rawOnly) return "--raw-only";
  if (saved.rawEnabled != current.rawEnabled) return "--no-raw";
  if (saved.rawTypeIds != current.rawTypeIds) return "--types";
  if (saved.rawMaxFileSize != current.rawMaxFileSize) return "--max-size";
  return "the advanced scan settings";
}

}  // namespace

std::unique_ptr<CSearchedPartitionInfo> CloneCandidate(const CSearchedPartitionInfo& candidate) {
  // The copy has to be made as the record's own class, because copying through the base reference
  // would cut off the fields the derived class adds. A new derived class needs its own branch
  // here, or it falls through to the last line and comes back as a plain base record.
  if (const auto* fat = dynamic_cast<const CFATSearchedPartitionInfo*>(&candidate))
    return std::make_unique<CFATSearchedPartitionInfo>(*fat);
  if (const auto* ntfs = dynamic_cast<const CSearchedNTFSPartitionInfo*>(&candidate))
    return std::make_unique<CSearchedNTFSPartitionInfo>(*ntfs);
  if (const auto* exfat = dynamic_cast<const CSearchedExFATPartitionInfo*>(&candidate))
    return std::make_unique<CSearchedExFATPartitionInfo>(*exfat);
  return std::make_unique<CSearchedPartitionInfo>(candidate);
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  // mkstemp replaces the X's in place, so temp holds the real name afterwards. It sits beside the
  // target because rename cannot cross file systems.
  std::string temp = path + ".partXXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": " + ErrnoReason(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  // A write may take only part of the bytes: if 4 of 10 go out, the next call starts at offset 4
  // with 6 left. An interrupted call is repeated, and one that writes nothing counts as a failure,
  // which keeps the loop from spinning.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  const int writeErrno = errno;
  // The data is flushed before the rename; otherwise a crash could leave the final name on a file
  // whose contents never reached the disk. The close runs even after a failure, to release the
  // descriptor.
  if (ok && fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    *error = "cannot write " + path + ": " + ErrnoReason(writeErrno ? writeErrno : errno);
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself lasts once the folder is flushed.
  const auto slash = path.find_last_of('/');
  // "scan.bin" gives ".", "/scan.bin" gives "/" and "/a/scan.bin" gives "/a". A failure to open or
  // flush the folder is not reported, as the new file is already in place by then.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

ScanSessionStore::ScanSessionStore(std::string path, SourceIdentity identity, ScanOptions options,
                                   CRescueDev* rescue)
    : path_(std::move(path)), identity_(std::move(identity)), options_(std::move(options)), rescue_(rescue) {}

ScanSessionStore::~ScanSessionStore() = default;

std::string ScanSessionStore::Open() {
  std::vector<uint8_t> bytes;
  bool missing = false;
  std::string reason;
  if (!ReadWholeFile(path_, &bytes, &missing, &reason)) {
    // refused_ stays false here, so a later Save may create the file.
    if (missing) return {};  // a new session
    refused_ = true;
    return "cannot read " + path_ + ": " + reason;
  }
  ScanSessionDecode decoded = DecodeScanSession(bytes);
  if (!decoded.data) {
    refused_ = true;
    return path_ + " cannot be used: " + decoded.error;
  }
  const std::string mismatch = IdentityMismatch(decoded.data->source, identity_);
  if (!mismatch.empty()) {
    refused_ = true;
    return path_ + " cannot be used: " + mismatch;
  }
  if (!anyOptions_ && !(decoded.data->options == options_)) {
    refused_ = true;
    return path_ + " cannot be used: it was saved with other scan options (" +
           OptionDifference(decoded.data->options, options_) + ") than this run's";
  }
  saved_ = std::move(decoded.data);
  return {};
}

bool ScanSessionStore::Restore(IStorageDev* device,
                               const std::vector<IFileSystemSearchController*>& controllers,
                               SearchedPartitionList* found, CRawResultSet* carved,
                               ScanAndBuildResult* result) {
  if (refused_ || !saved_ || !saved_->facts.complete) return false;
  // Every controller first: one that does not take its state leaves the saved scan unused.
  std::vector<IFileSystemSearchController*> loaded;
  for (IFileSystemSearchController* c : controllers) {
    c->SetDevice(device);
    const std::vector<uint8_t>* state = nullptr;
    for (const auto& [kind, bytes] : saved_->controllers) {
      if (kind == c->GetSearchKind()) state = &bytes;
    }
    bool ok = state != nullptr;
    if (ok) {
      SessionReader in(*state);
      // Bytes left over count as a refusal too: the state must be read to its exact end.
      ok = c->LoadBuildState(in) && in.Done();
    }
    if (!ok) {
      LogA3("session %s: controller %d does not take its saved state; scanning", path_.c_str(),
            c->GetSearchKind());
      // Those already loaded go back to empty (every state reads zero counts as nothing).
      SessionWriter none;
      for (int i = 0; i < 4; ++i) none.U64(0);
      for (IFileSystemSearchController* done : loaded) {
        SessionReader clear(none.Data());
        done->LoadBuildState(clear);
      }
      return false;
    }
    loaded.push_back(c);
  }
  // No later step returns false, so the records can be moved out of saved_. That leaves them
  // emptied, which is why saved_ is dropped at the end and a second Restore returns false.
  for (auto& p : saved_->candidates) found->push_back(std::move(p));
  for (auto& c : saved_->carved) carved->Insert(std::make_unique<CRawFileInfo>(std::move(c)));
  if (rescue_) {
    for (const auto& r : saved_->unreadable) rescue_->MarkUnreadable(r.start, r.count);
  }
  result->statistics = saved_->facts.statistics;
  result->scanSeconds = saved_->facts.scanSeconds;
  result->sectorsRead = saved_->facts.sectorsRead;
  result->scanCompleted = true;
  result->scanned = false;
  saved_.reset();
  return true;
}

void ScanSessionStore::Save(const std::vector<IFileSystemSearchController*>& controllers,
                            const SearchedPartitionList& found, const CRawResultSet& carved,
                            const ScanAndBuildResult& result) {
  if (refused_) return;
  ScanSessionData data;
  data.source = identity_;
  data.options = options_;
  // A stopped scan is saved too, with complete false; Restore declines it after the next Open.
  data.facts.complete = result.scanCompleted;
  data.facts.sectorsRead = result.sectorsRead;
  data.facts.statistics = result.statistics;
  data.facts.scanSeconds = result.scanSeconds;
  for (const auto& p : found) data.candidates.push_back(CloneCandidate(*p));
  data.carved.reserve(carved.Size());
  for (const auto& [start, record] : carved.Records()) {
    // The fields are copied one by one, without an analyser, so a new field that must survive a
    // save has to be added here.
    CRawFileInfo copy;
    copy.startSector = record->startSector;
    copy.length = record->length;
    copy.typeId = record->typeId;
    copy.analyserTypeId = record->analyserTypeId;
    copy.pieces = record->pieces;
    data.carved.push_back(std::move(copy));
  }
  if (rescue_) data.unreadable = rescue_->Unreadable().Ranges();
  for (IFileSystemSearchController* c : controllers) {
    SessionWriter out;
    c->SaveBuildState(out);
    data.controllers.emplace_back(c->GetSearchKind(), out.Take());
  }
  const std::vector<uint8_t> bytes = EncodeScanSession(data);
  saveError_.clear();
  if (!WriteFileAtomically(path_, bytes, &saveError_)) LogA4("session: %s", saveError_.c_str());
}

}  // namespace velmora
