#include "app/saved_files_report.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "app/report_fields.h"
#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"
#include "filetree/file_properties.h"
#include "filetree/utf.h"
#include "platform/errno_text.h"
#include "platform/output_file.h"
#include "platform/report_file.h"
#include "storage/devices/storage_dev.h"

namespace velmora {
namespace {

constexpr uint32_t kNumberedReportLimit = 1000;

std::string NameOf(CFileNode* node) {
  IFileProperties* p = node->GetProperties();
  return p && p->GetName() ? Utf16ToUtf8(p->GetName()) : std::string();
}

// RFC 4180: a field with a comma, quote or line break is quoted, its quotes doubled.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

bool Taken(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// The report is pretty-printed as one JSON document dumped with an indent of 2 would be;
// entries sit two levels deep, so each line of an entry's own dump moves 4 spaces in.
constexpr const char* kEntryIndent = "    ";
// The end of each file is small: this much of the reserve is kept for it whatever the
// failed entries take.
constexpr uint64_t kEndRoom = 4096;
constexpr size_t kShiftChunk = size_t{64} << 10;

std::string JsonText(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string Indented(const std::string& text) {
  std::string out = kEntryIndent;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += kEntryIndent;
  }
  return out;
}

std::string EntryJson(const ReportEntry& e) {
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  if (e.saved) {
    entry["savedPath"] = e.savedPath;
  } else {
    entry["path"] = e.savedPath;
  }
  entry["originalPath"] = e.originalPath;
  entry["state"] = e.state;
  entry["size"] = e.size;
  entry["sourceOffset"] = e.sourceOffset ? nlohmann::ordered_json(*e.sourceOffset) : nullptr;
  if (e.nameGuessed) entry["nameGuessed"] = true;
  if (!e.verdict.empty()) {
    entry["verdict"] = e.verdict;
    entry["verdictReason"] = e.verdictReason;
  }
  if (e.saved) {
    entry["sha256"] = e.sha256;
    entry["damaged"] = e.damaged;
  } else {
    entry["reason"] = e.reason;
    entry["keptAs"] = e.keptAs.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.keptAs);
  }
  return Indented(JsonText(entry));
}

std::string CsvRow(const ReportEntry& e) {
  const std::string status = !e.saved ? "failed" : e.damaged ? "damaged" : "saved";
  const std::string path = e.saved ? e.savedPath : e.keptAs;
  return status + "," + CsvField(path) + "," + CsvField(e.originalPath) + "," + e.state + "," +
         std::to_string(e.size) + "," + (e.sourceOffset ? std::to_string(*e.sourceOffset) : std::string()) +
         "," + e.sha256 + "," + CsvField(e.reason) + "," + e.verdict + "," + CsvField(e.verdictReason) +
         "\r\n";
}

// How many of the last saved entries a full destination may take back from the report so
// that its end fits (a few pages of entries).
constexpr size_t kEntriesToTakeBack = 256;

constexpr const char* kCsvHeader =
    "status,saved_path,original_path,state,size,source_offset,sha256,reason,verdict,verdict_reason\r\n";

// The n-th name a report may take: "report", then "report_000", "report_001" ...
std::string ReportStem(uint32_t n) {
  if (n == 0) return "report";
  char stem[32];
  std::snprintf(stem, sizeof stem, "report_%03u", n - 1);
  return stem;
}

// Creates "<folder>/.<stem><suffix>.part" for the first free stem of "report", "report_000" ...
bool CreateTemporary(platform::ReportFile* file, const std::string& folder, const std::string& suffix,
                     std::string* path) {
  for (uint32_t n = 0; n <= kNumberedReportLimit; ++n) {
    const std::string stem = ReportStem(n);
    *path = folder;
    path->append("/.").append(stem).append(suffix).append(".part");
    if (file->CreateNew(*path)) return true;
    if (file->LastError() != EEXIST) return false;
  }
  return false;
}

// Writes `bytes` zeros into `file` in pieces, as far as they fit.
void FillWithZeros(platform::ReportFile* file, uint64_t bytes) {
  static const std::vector<char> zeros(size_t{64} << 10, 0);
  while (bytes > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(bytes, zeros.size()));
    if (!file->Append(zeros.data(), piece)) return;
    bytes -= piece;
  }
}

std::string WriteError(const std::string& path, int error) {
  return "cannot write the report " + path + ": " + platform::ErrnoText(error);
}

}  // namespace

std::string TreePathOf(CFileNode* node) {
  std::vector<std::string> names;
  // The result root ("Root") holds the volumes; it is not part of a file's path.
  for (CFileNode* n = node; n && n->parent; n = n->parent) names.push_back(NameOf(n));
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + *it;
  return path;
}

std::string Sha256OfFile(const std::string& path) {
  // Many saved files are a few kilobytes: one buffer per thread, reused, and plain stdio
  // without its own buffering keep the cost per file at an open, the reads and a close.
  thread_local std::vector<char> buffer(1 << 18);
  std::unique_ptr<std::FILE, decltype(&std::fclose)> in(std::fopen(path.c_str(), "rbe"), std::fclose);
  if (!in) return {};
  std::setvbuf(in.get(), nullptr, _IONBF, 0);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  while (true) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), got) != 1) return {};
    if (got < buffer.size()) break;
  }
  if (std::ferror(in.get())) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

ReportEntry MakeReportEntry(CFileNode* node, bool saved, bool damaged, const std::string& path,
                            const std::string& keptAs, const std::string& reason) {
  ReportEntry entry;
  entry.saved = saved;
  entry.damaged = damaged;
  entry.savedPath = path.empty() ? std::string() : AbsolutePath(path);
  entry.keptAs = keptAs.empty() ? std::string() : AbsolutePath(keptAs);
  entry.reason = reason;
  if (node != nullptr) {
    entry.originalPath = TreePathOf(node);
    entry.state = StateWord(node);
    IFileProperties* p = node->GetProperties();
    entry.size = p ? p->GetSize() : 0;
    entry.nameGuessed = p != nullptr && (p->GetState() & FILE_STATE_GUESSED_NAME) != 0;
    entry.sourceOffset = FirstExtentOffset(node);
    if (node->verdict) {
      entry.verdict = std::string(VerdictName(node->verdict->verdict));
      entry.verdictReason = node->verdict->reason;
    }
  }
  return entry;
}

SavedFilesReport::~SavedFilesReport() {
  if (!finished_) RemoveTemporaries();
}

void SavedFilesReport::RemoveTemporaries() {
  int ignored = 0;
  json_.file.Close();
  csv_.file.Close();
  for (const std::string* path : {&json_.path, &csv_.path, &reservePath_}) {
    if (!path->empty()) platform::RemoveFile(*path, &ignored);
  }
  json_.path.clear();
  csv_.path.clear();
  reservePath_.clear();
}

bool SavedFilesReport::Open(const std::string& destination, const std::string& source, bool complete,
                            uint64_t reserveBytes, std::string* error) {
  folder_ = AbsolutePath(destination);
  headerComplete_ = complete;
  if (!CreateTemporary(&json_.file, folder_, ".json", &json_.path) ||
      !CreateTemporary(&csv_.file, folder_, ".csv", &csv_.path)) {
    const int code = json_.file.IsOpen() ? csv_.file.LastError() : json_.file.LastError();
    if (error) *error = WriteError(folder_ + "/report.json", code);
    RemoveTemporaries();
    return false;
  }
  std::string header = "{\n  \"source\": " + JsonText(AbsolutePath(source)) +
                       ",\n  \"destination\": " + JsonText(folder_) + ",\n  \"complete\": ";
  completeOffset_ = header.size();
  header += complete ? "true" : "false";
  header += ",\n  \"files\": [";
  if (!json_.file.Append(header.data(), header.size()) || !csv_.file.Append(kCsvHeader, strlen(kCsvHeader))) {
    if (error)
      *error =
          WriteError(json_.path, json_.file.LastError() ? json_.file.LastError() : csv_.file.LastError());
    RemoveTemporaries();
    return false;
  }
  // The reserve: room the saved files cannot take, given back for the end of the report.
  platform::ReportFile reserve;
  if (reserveBytes > 0 && CreateTemporary(&reserve, folder_, ".reserve", &reservePath_)) {
    FillWithZeros(&reserve, reserveBytes);
    reserveBytes_ = reserve.Size();
    reserve.Close();
  }
  return true;
}

bool SavedFilesReport::AppendBoth(const std::string& json, const std::string& csv) {
  const uint64_t jsonSize = json_.file.Size();
  const uint64_t csvSize = csv_.file.Size();
  if (json_.file.Append(json.data(), json.size()) && csv_.file.Append(csv.data(), csv.size())) return true;
  json_.file.TruncateTo(jsonSize);
  csv_.file.TruncateTo(csvSize);
  return false;
}

void SavedFilesReport::Add(const ReportEntry& entry) {
  if (!json_.file.IsOpen()) return;
  if (!entry.saved) {
    failedJson_.push_back(EntryJson(entry));
    std::string row = CsvRow(entry);
    const uint64_t before = csv_.file.Size();
    if (!cut_ && !csv_.file.Append(row.data(), row.size())) {
      csv_.file.TruncateTo(before);
      cut_ = true;
    }
    if (cut_) csvAfterCut_.push_back(std::move(row));
    return;
  }
  if (cut_) {
    ++leftOut_;
    return;
  }
  const std::string json = (savedCount_ > 0 ? ",\n" : "\n") + EntryJson(entry);
  const uint64_t start = json_.file.Size();
  if (!AppendBoth(json, CsvRow(entry))) {
    // The destination is full (or failing): the report keeps what it holds and ends in the
    // reserve when the save is over.
    cut_ = true;
    ++leftOut_;
    return;
  }
  ++savedCount_;
  entryStarts_.push_back(start);
  if (entryStarts_.size() > kEntriesToTakeBack) entryStarts_.pop_front();
}

// Rewrites the header's "complete" value in place; the rest of the file moves by the
// difference in length ("true" and "false" differ by one byte).
bool SavedFilesReport::SetComplete(bool complete) {
  if (complete == headerComplete_) return true;
  const std::string value = complete ? "true" : "false";
  const uint64_t oldEnd = completeOffset_ + (headerComplete_ ? 4 : 5);
  const uint64_t newEnd = completeOffset_ + value.size();
  const uint64_t size = json_.file.Size();
  std::vector<char> buffer(kShiftChunk);
  if (newEnd > oldEnd) {
    // Moving right: from the end backwards, so nothing is read after it was overwritten.
    for (uint64_t end = size; end > oldEnd;) {
      const uint64_t start = end - std::min<uint64_t>(end - oldEnd, buffer.size());
      const size_t count = static_cast<size_t>(end - start);
      if (!json_.file.ReadAt(start, buffer.data(), count) ||
          !json_.file.WriteAt(start + (newEnd - oldEnd), buffer.data(), count)) {
        return false;
      }
      end = start;
    }
  } else {
    for (uint64_t start = oldEnd; start < size;) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(size - start, buffer.size()));
      if (!json_.file.ReadAt(start, buffer.data(), count) ||
          !json_.file.WriteAt(start - (oldEnd - newEnd), buffer.data(), count)) {
        return false;
      }
      start += count;
    }
    if (!json_.file.TruncateTo(size - (oldEnd - newEnd))) return false;
  }
  if (!json_.file.WriteAt(completeOffset_, value.data(), value.size())) return false;
  headerComplete_ = complete;
  return true;
}

bool SavedFilesReport::WriteEnd(bool complete) {
  if (!SetComplete(complete)) return false;
  // After a cut only the reserve is certain to be there: the failed entries take what of it
  // is left once the end's own room is set aside.
  const uint64_t budget = reserveBytes_ > kEndRoom ? reserveBytes_ - kEndRoom : 0;
  uint64_t used = 0;
  std::string text = savedCount_ > 0 ? "\n  ],\n  \"failed\": [" : "],\n  \"failed\": [";
  if (!json_.file.Append(text.data(), text.size())) return false;
  size_t written = 0;
  for (const std::string& entry : failedJson_) {
    const std::string piece = (written > 0 ? ",\n" : "\n") + entry;
    if (cut_ && used + piece.size() > budget) break;
    const uint64_t before = json_.file.Size();
    if (!json_.file.Append(piece.data(), piece.size())) {
      json_.file.TruncateTo(before);
      cut_ = true;
      break;
    }
    used += piece.size();
    ++written;
  }
  leftOut_ += failedJson_.size() - written;
  failedJson_.clear();
  text = written > 0 ? "\n  ]" : "]";
  if (leftOut_ > 0) text += ",\n  \"entriesLeftOut\": " + std::to_string(leftOut_);
  text += "\n}\n";
  if (!json_.file.Append(text.data(), text.size())) return false;
  for (const std::string& row : csvAfterCut_) {
    if (used + row.size() > budget) break;
    const uint64_t before = csv_.file.Size();
    if (!csv_.file.Append(row.data(), row.size())) {
      csv_.file.TruncateTo(before);
      break;
    }
    used += row.size();
  }
  csvAfterCut_.clear();
  return true;
}

std::optional<ReportPaths> SavedFilesReport::Finish(bool complete, std::string* error) {
  if (!json_.file.IsOpen()) {
    if (error) *error = "the report was not started";
    return std::nullopt;
  }
  int ignored = 0;
  if (!reservePath_.empty()) platform::RemoveFile(reservePath_, &ignored);
  reservePath_.clear();
  const uint64_t failedCount = failedJson_.size();
  const uint64_t leftOutBefore = leftOut_;
  bool ended = WriteEnd(complete);
  // A destination that filled up may not hold even the report's last bytes (a tmpfs gives
  // room a page at a time): the last saved entries are taken back one by one, and counted as
  // left out with every failed entry, until the end fits.
  for (uint64_t takenBack = 1; !ended && !entryStarts_.empty(); ++takenBack) {
    json_.file.TruncateTo(entryStarts_.back());
    entryStarts_.pop_back();
    --savedCount_;
    cut_ = true;
    failedJson_.clear();
    reserveBytes_ = 0;
    leftOut_ = leftOutBefore + failedCount + takenBack;
    ended = WriteEnd(complete);
  }
  if (!ended) {
    if (error) *error = WriteError(json_.path, json_.file.LastError());
    RemoveTemporaries();
    return std::nullopt;
  }
  for (Part* part : {&json_, &csv_}) {
    if (!part->file.Sync() || !part->file.Close()) {
      if (error) *error = WriteError(part->path, part->file.LastError());
      RemoveTemporaries();
      return std::nullopt;
    }
  }
  // "report", or the first "report_NNN" whose .json and .csv are both free, so that the pair
  // keeps one name and nothing in the destination is overwritten.
  for (uint32_t n = 0; n <= kNumberedReportLimit; ++n) {
    const std::string stem = ReportStem(n);
    ReportPaths paths{folder_ + "/" + stem + ".json", folder_ + "/" + stem + ".csv"};
    if (Taken(paths.json) || Taken(paths.csv)) continue;
    int code = 0;
    if (!platform::RenameNoReplace(json_.path, paths.json, &code)) {
      if (code == EEXIST) continue;
      if (error) *error = WriteError(paths.json, code);
      RemoveTemporaries();
      return std::nullopt;
    }
    if (!platform::RenameNoReplace(csv_.path, paths.csv, &code)) {
      platform::RenameNoReplace(paths.json, json_.path, &ignored);
      if (code == EEXIST) continue;
      if (error) *error = WriteError(paths.csv, code);
      RemoveTemporaries();
      return std::nullopt;
    }
    finished_ = true;
    return paths;
  }
  if (error) *error = "cannot write the report in " + folder_ + ": every report name is taken";
  RemoveTemporaries();
  return std::nullopt;
}

}  // namespace velmora
