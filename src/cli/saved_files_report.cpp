#include "cli/saved_files_report.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/tree_output.h"
#include "filetree/data_run_list.h"
#include "filetree/file_flags.h"
#include "filetree/file_properties.h"
#include "filetree/utf.h"
#include "platform/errno_text.h"
#include "platform/output_file.h"
#include "scan/helper_thread.h"
#include "storage/storage_dev.h"

namespace velmora::cli {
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

std::string CsvText(const std::vector<ReportEntry>& entries) {
  std::string out = "status,saved_path,original_path,state,size,source_offset,sha256,reason\r\n";
  for (const ReportEntry& e : entries) {
    const std::string status = !e.saved ? "failed" : e.damaged ? "damaged" : "saved";
    const std::string path = e.saved ? e.savedPath : e.keptAs;
    out += status + "," + CsvField(path) + "," + CsvField(e.originalPath) + "," + e.state + "," +
           std::to_string(e.size) + "," + (e.sourceOffset ? std::to_string(*e.sourceOffset) : std::string()) +
           "," + e.sha256 + "," + CsvField(e.reason) + "\r\n";
  }
  return out;
}

nlohmann::ordered_json JsonOf(const std::string& source, const std::string& destination, bool complete,
                              const std::vector<ReportEntry>& entries) {
  nlohmann::ordered_json saved = nlohmann::ordered_json::array();
  nlohmann::ordered_json failed = nlohmann::ordered_json::array();
  // Each entry is built in place and moved in: an initializer list would copy every value.
  for (const ReportEntry& e : entries) {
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
    if (e.saved) {
      entry["sha256"] = e.sha256;
      entry["damaged"] = e.damaged;
      saved.push_back(std::move(entry));
    } else {
      entry["reason"] = e.reason;
      entry["keptAs"] = e.keptAs.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.keptAs);
      failed.push_back(std::move(entry));
    }
  }
  // Members are set one by one so that the two arrays are moved in: an initializer list
  // would copy every entry once more.
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["source"] = source;
  report["destination"] = destination;
  report["complete"] = complete;
  report["files"] = std::move(saved);
  report["failed"] = std::move(failed);
  return report;
}

bool Taken(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// "report", or the first "report_NNN" whose .json and .csv are both free, so that the pair
// keeps one name and nothing in the destination is overwritten.
std::optional<std::string> FreeStem(const std::string& folder) {
  const auto free = [&](const std::string& stem) {
    return !Taken(folder + "/" + stem + ".json") && !Taken(folder + "/" + stem + ".csv");
  };
  if (free("report")) return folder + "/report";
  for (uint32_t n = 0; n < kNumberedReportLimit; ++n) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "report_%03u", n);
    if (free(stem)) return folder + "/" + stem;
  }
  return std::nullopt;
}

// Creates `path` (never over an existing file) holding `text`.
bool WriteNewFile(const std::string& path, const std::string& text) {
  platform::OutputFile file;
  if (!file.CreateNew(path) || !file.Write(text.data(), text.size()) || !file.Close()) {
    std::fprintf(stderr, "velmora: cannot write the report %s: %s\n", path.c_str(),
                 platform::ErrnoText(file.LastError()).c_str());
    return false;
  }
  return true;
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

void ReadBackSha256(std::vector<ReportEntry>& entries) {
  HelperThread helper;
  helper.Start();  // without it the files are read on this thread alone
  helper.ForEach(entries.size(), [&](size_t i) {
    if (!entries[i].saved) return;
    try {
      entries[i].sha256 = Sha256OfFile(entries[i].savedPath);
    } catch (const std::bad_alloc&) {
      entries[i].sha256.clear();  // no memory for the hash: reported as unreadable
    }
  });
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
  }
  return entry;
}

std::optional<ReportPaths> WriteSavedFilesReport(const std::string& destination, const std::string& source,
                                                 bool complete, const std::vector<ReportEntry>& entries) {
  const std::string folder = AbsolutePath(destination);
  const std::string json = JsonOf(AbsolutePath(source), folder, complete, entries)
                               .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                           "\n";
  const auto stem = FreeStem(folder);
  if (!stem) {
    std::fprintf(stderr, "velmora: cannot write the report in %s: every report name is taken\n",
                 folder.c_str());
    return std::nullopt;
  }
  ReportPaths paths{*stem + ".json", *stem + ".csv"};
  if (!WriteNewFile(paths.json, json) || !WriteNewFile(paths.csv, CsvText(entries))) return std::nullopt;
  return paths;
}

}  // namespace velmora::cli
