// Shared pieces of the writer's tests: a temporary destination folder, the log captured
// into a file, a callback that records and can stop, and small trees over a MemoryDev.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "filetree/data_run_list.h"
#include "filetree/file_system_node.h"
#include "filetree/my_file_properties.h"
#include "filetree/recover/file_recover_callback.h"
#include "filetree/recover/ntfs_record_reader.h"
#include "filetree/recover/output_sink.h"
#include "filetree/tree_builder.h"
#include "log/log.h"
#include "platform/unique_name.h"
#include "support/recording_callbacks.h"

namespace velmora::test {

namespace fs = std::filesystem;

// A fresh empty folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() : path_(fs::temp_directory_path() / UniqueName("velmora-recover")) {
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& Path() const { return path_; }
  std::string Str() const { return path_.string(); }

 private:
  fs::path path_;
};

inline std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Sends every log line of the test into a file of its own.
class LogCapture {
 public:
  LogCapture() {
    CloseLog();
    InitLog(file_.c_str(), 0, LOG_KIND_FILE);
  }
  ~LogCapture() {
    CloseLog();
    std::error_code ignored;
    fs::remove(file_, ignored);
  }
  std::string Text() const { return ReadWholeFile(file_); }
  bool Has(const std::string& line) const { return Text().find(line + "\n") != std::string::npos; }

 private:
  fs::path file_ = fs::temp_directory_path() / UniqueName("velmora-recover-log");
};

using RecordingCallback = RecordingRecoverCallback;

inline std::unique_ptr<IDataRunList> Runs(std::initializer_list<DataRun> runs) {
  auto list = std::make_unique<IDataRunList>();
  for (const DataRun& run : runs) {
    list->AddRun(run);
  }
  return list;
}

inline CFileNode* AddFileWithRuns(CFileNode* parent, const std::u16string& name, int64_t size,
                                  std::unique_ptr<IDataRunList> runs, uint16_t attributes = 0) {
  CFileNode* node = AddFile(parent, name, size, attributes);
  PropsOf(node)->SetDataRunList(std::move(runs));
  return node;
}

inline void CheckAll(CFileSystemNode* root) { root->ApplyCheckState(root, false, CHECK_FULL); }

// Bytes with a pattern that tells every sector apart.
inline void FillPattern(uint8_t* bytes, size_t count, uint32_t seed) {
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>((i * 131 + seed * 7 + i / 512) & 0xFF);
  }
}

// An NTFS record reader whose answers the test sets.
class FakeRecordReader : public INtfsRecordReader {
 public:
  bool ReadResidentData(CFileNode*, std::vector<uint8_t>* out) override {
    *out = resident;
    return residentOk;
  }
  bool ReadEfsStream(CFileNode*, std::vector<uint8_t>* out) override {
    *out = efs;
    return efsOk;
  }
  std::vector<uint8_t> resident;
  bool residentOk = true;
  std::vector<uint8_t> efs;
  bool efsOk = true;
};

// Keeps what is written; fails a write that would pass `failAfter` bytes.
class CollectingSink : public IOutputSink {
 public:
  bool Write(const uint8_t* bytes, size_t count) override {
    if (failAfter >= 0 && static_cast<int64_t>(data.size() + count) > failAfter) return false;
    data.insert(data.end(), bytes, bytes + count);
    return true;
  }
  std::vector<uint8_t> data;
  int64_t failAfter = -1;
};

// The one-entry list NTFS gives to data kept inside the file record.
class ResidentList : public IDataRunList {
 public:
  bool IsResident() const override { return true; }
};

}  // namespace velmora::test
