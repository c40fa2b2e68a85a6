// Saving on several workers writes what the plain walk writes: the same files under the same
// names with the same bytes, the same outcomes in walk order, the same damage marks and
// totals; the source is read one folder's small files at a time; a stop leaves only whole
// files under their real names.
#include "filetree/recover/parallel_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filetree/recover/recover_test_support.h"
#include "filetree/recover/recover_volume.h"
#include "storage/devices/rescue_dev.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::AddFile;
using test::AddFileWithRuns;
using test::AddFolder;
using test::PropsOf;
using test::ReadWholeFile;
using test::Runs;

constexpr int64_t kVolumeStart = 16;
constexpr int64_t kDeviceSectors = 20000;

// Every path below `root` with its content (folders with a trailing "/" and no content).
std::map<std::string, std::string> Contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      out[relative + "/"] = "";
    } else {
      out[relative] = ReadWholeFile(entry.path());
    }
  }
  return out;
}

// The tree both saves write: folders of small files with taken names, files before and after
// subfolders, empty and extent-less files, a sparse run, a run past the device's end, a large
// file, resident data, unchecked files, and a nested folder three levels down.
TreePtr MakeTree() {
  TreePtr tree{test::MakeRoot(u"1 FAT32", 2)};
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  root->SetVolumeLocation(kVolumeStart, 2);
  int64_t cluster = 0;
  const auto small = [&](CFileNode* parent, const std::u16string& name, int64_t size) {
    const int64_t clusters = (size + 1023) / 1024;
    CFileNode* node = AddFileWithRuns(parent, name, size, Runs({{cluster, std::max<int64_t>(1, clusters)}}));
    cluster += clusters + 1;
    return node;
  };
  small(root, u"top.txt", 700);
  for (int f = 0; f < 6; ++f) {
    CFileNode* folder = AddFolder(root, u"folder" + std::u16string(1, char16_t(u'0' + f)));
    for (int i = 0; i < 12; ++i)
      small(folder, u"file" + std::u16string(1, char16_t(u'a' + i)) + u".jpg", 300 + 97 * i);
    small(folder, u"same.bin", 1500);
    small(folder, u"same.bin", 2500);  // a second file of that name gets a number
    if (f == 2) {
      CFileNode* inner = AddFolder(AddFolder(folder, u"inner"), u"deeper");
      small(inner, u"deep.txt", 900);
      AddFile(inner, u"empty.txt", 0);
      AddFile(inner, u"lost.txt", 100);  // size but no extents: fails
    }
    small(folder, u"after-subfolders.txt", 512);
  }
  CFileNode* odd = AddFolder(root, u"odd");
  AddFileWithRuns(odd, u"sparse.bin", 5000, Runs({{cluster, 1}, {-1, 2}, {cluster + 2, 2}}));
  cluster += 5;
  // Starts a cluster before the device's end: the missing part reads as nothing and the file is
  // cut there by the clamp, the same both ways.
  AddFileWithRuns(odd, u"past-end.bin", 4096, Runs({{(kDeviceSectors - kVolumeStart) / 2 - 1, 2}}));
  // Large enough to be read on a thread of its own, with the source held.
  AddFileWithRuns(odd, u"large.bin", 1200 * 1024, Runs({{cluster, 600}, {cluster + 700, 600}}));
  cluster += 1300;
  CFileNode* resident = AddFile(odd, u"resident.txt", 5);
  PropsOf(resident)->SetDataRunList(std::make_unique<test::ResidentList>());
  root->ApplyCheckState(root, false, CHECK_FULL);
  // Unchecked files and an unchecked folder are passed over.
  CFileNode* skipped = AddFolder(root, u"skipped");
  small(skipped, u"no.txt", 10);
  small(odd, u"not-checked.txt", 10);
  return tree;
}

struct SaveRun {
  std::map<std::string, std::string> written;
  std::vector<std::string> outcomes;  // one line per outcome, in order
  uint64_t saved = 0, failed = 0, damaged = 0, bytes = 0;
  int filesDone = 0;
  uint64_t callbackBytes = 0;
  std::multiset<std::u16string> names;
  bool aborted = false;
};

SaveRun Save(IStorageDev* device, int workers) {
  TreePtr tree = MakeTree();
  test::TempFolder dest;
  test::RecordingCallback callback;
  test::FakeRecordReader reader;
  reader.resident = {'h', 'e', 'l', 'l', 'o'};
  RecoveryJob job;
  job.callback = &callback;
  job.device = device;
  job.root = tree.get();
  job.destination = dest.Str();
  job.recordReader = &reader;
  job.saveWorkers = workers;
  EXPECT_TRUE(RecoverVolume(&job));
  SaveRun run;
  run.written = Contents(dest.Path());
  for (const FileOutcome& o : job.outcomes) {
    run.outcomes.push_back(fs::relative(o.path, dest.Path()).string() + (o.saved ? " saved" : " failed") +
                           (o.damaged ? " damaged" : "") + " kept:" + o.keptAs + " reason:" + o.reason +
                           " node-damaged:" + std::to_string(o.node->damaged));
  }
  run.saved = job.filesSaved;
  run.failed = job.filesFailed;
  run.damaged = job.filesDamaged;
  run.bytes = job.bytesWritten;
  run.filesDone = callback.filesDone;
  run.callbackBytes = callback.bytes;
  run.names.insert(callback.names.begin(), callback.names.end());
  run.aborted = job.aborted;
  return run;
}

struct SourceCase {
  const char* name;
  std::vector<std::pair<int64_t, int64_t>> bad;  // unreadable device sectors
  bool rescue;                                   // read through the rescue reader
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class ParallelSaveTest : public testing::TestWithParam<SourceCase> {};

TEST_P(ParallelSaveTest, WritesWhatThePlainWalkWrites) {
  const SourceCase& c = GetParam();
  test::LogCapture log;
  const auto run = [&](int workers) {
    test::FaultyDev faulty(kDeviceSectors, c.bad);
    test::FillPattern(faulty.Bytes().data(), faulty.Bytes().size(), 3);
    CRescueDev rescue(&faulty);
    return Save(c.rescue ? static_cast<IStorageDev*>(&rescue) : &faulty, workers);
  };
  const SaveRun plain = run(1);
  ASSERT_GT(plain.saved, 80u);
  EXPECT_EQ(plain.failed, 1u);  // lost.txt
  for (int workers : {2, 3}) {
    SCOPED_TRACE(workers);
    const SaveRun parallel = run(workers);
    EXPECT_EQ(parallel.written, plain.written);
    EXPECT_EQ(parallel.outcomes, plain.outcomes);
    EXPECT_EQ(parallel.saved, plain.saved);
    EXPECT_EQ(parallel.failed, plain.failed);
    EXPECT_EQ(parallel.damaged, plain.damaged);
    EXPECT_EQ(parallel.bytes, plain.bytes);
    EXPECT_EQ(parallel.filesDone, plain.filesDone);
    EXPECT_EQ(parallel.callbackBytes, plain.callbackBytes);
    EXPECT_EQ(parallel.names, plain.names);
    EXPECT_FALSE(parallel.aborted);
  }
  if (!c.bad.empty()) {
    EXPECT_GT(plain.damaged, 0u);
  }
}

// Bad sectors inside small files of two folders, inside the large file and in the sparse
// file's second run.
const std::vector<std::pair<int64_t, int64_t>> kBadSectors = {{kVolumeStart + 2 * 5, 1},
                                                              {kVolumeStart + 2 * 60, 3},
                                                              {kVolumeStart + 2 * 200, 1},
                                                              {kVolumeStart + 2 * 300, 40}};

INSTANTIATE_TEST_SUITE_P(Sources, ParallelSaveTest,
                         testing::Values(SourceCase{"Readable", {}, false},
                                         SourceCase{"BadSectors", kBadSectors, false},
                                         SourceCase{"BadSectorsThroughTheRescueReader", kBadSectors, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Records which folder each read of the device is for.
class RecordingDev : public test::MemoryDev {
 public:
  using MemoryDev::MemoryDev;
  bool ReadSectors(void* buffer, int64_t start, int64_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    starts.push_back(start);
    return MemoryDev::ReadSectors(buffer, start, count);
  }
  std::vector<int64_t> starts;

 private:
  std::mutex mutex_;
};

struct ReadOrderCase {
  const char* name;
  int64_t sectorsPerFile;  // 4: read ahead in one turn; 2400 (1.2 MB): copied with the device held
  int filesPerFolder;
};

void PrintTo(const ReadOrderCase& c, std::ostream* os) { *os << c.name; }

class ParallelSaveReadsTest : public testing::TestWithParam<ReadOrderCase> {};

// Two workers, eight folders: each folder's reads come back to back, so a source that seeks
// moves once per folder, not once per file.
TEST_P(ParallelSaveReadsTest, EachFoldersFilesAreReadInOneTurn) {
  const ReadOrderCase& c = GetParam();
  constexpr int kFolders = 8;
  const int64_t folderSectors = c.filesPerFolder * c.sectorsPerFile;
  RecordingDev device(kFolders * folderSectors);
  TreePtr tree{test::MakeRoot(u"Raw Files", 6)};
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  root->SetVolumeLocation(0, 1);
  for (int f = 0; f < kFolders; ++f) {
    CFileNode* folder = AddFolder(root, u"f" + std::u16string(1, char16_t(u'0' + f)));
    for (int i = 0; i < c.filesPerFolder; ++i) {
      const int64_t sector = f * folderSectors + i * c.sectorsPerFile;
      AddFileWithRuns(folder, u"FILE" + std::u16string(1, char16_t(u'A' + i)), c.sectorsPerFile * 512,
                      Runs({{sector, c.sectorsPerFile}}));
    }
  }
  test::CheckAll(root);
  test::TempFolder dest;
  RecoveryJob job;
  job.device = &device;
  job.root = root;
  job.destination = dest.Str();
  job.saveWorkers = 2;
  ASSERT_TRUE(RecoverVolume(&job));
  EXPECT_EQ(job.filesSaved, static_cast<uint64_t>(kFolders * c.filesPerFolder));

  ASSERT_FALSE(device.starts.empty());
  std::vector<int> turns;  // the folder of each run of reads
  for (int64_t start : device.starts) {
    const int folder = static_cast<int>(start / folderSectors);
    if (turns.empty() || turns.back() != folder) turns.push_back(folder);
  }
  EXPECT_EQ(turns.size(), static_cast<size_t>(kFolders)) << "reads of two folders took turns";
  for (size_t i = 0; i + 1 < device.starts.size(); ++i) {
    if (device.starts[i] / folderSectors == device.starts[i + 1] / folderSectors) {
      EXPECT_LT(device.starts[i], device.starts[i + 1]) << "a folder's files are read in walk order";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ParallelSaveReadsTest,
                         testing::Values(ReadOrderCase{"Small", 4, 40}, ReadOrderCase{"Large", 2400, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
  const char* name;
  int stopAtAddCall;
  int stopAtFileDone;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ParallelStopTest : public testing::TestWithParam<StopCase> {};

// A stop on any worker ends the save on all: what was tried is listed, files saved are whole
// under their real names and counted, a cut-off file keeps only its ".incomplete" part, and
// nothing else is left.
TEST_P(ParallelStopTest, LeavesOnlyWholeFilesUnderTheirNames) {
  const StopCase& c = GetParam();
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    test::MemoryDev device(kDeviceSectors);
    test::FillPattern(device.Bytes().data(), device.Bytes().size(), 11);
    TreePtr tree = MakeTree();
    test::TempFolder dest;
    test::RecordingCallback callback;
    callback.stopAtAddCall = c.stopAtAddCall;
    callback.stopAtFileDone = c.stopAtFileDone;
    test::FakeRecordReader reader;
    RecoveryJob job;
    job.callback = &callback;
    job.device = &device;
    job.root = tree.get();
    job.destination = dest.Str();
    job.recordReader = &reader;
    job.saveWorkers = workers;
    ASSERT_TRUE(RecoverVolume(&job));
    EXPECT_TRUE(job.aborted);
    EXPECT_EQ(job.result, RECOVER_ABORTED);
    EXPECT_LT(job.outcomes.size(), 80u) << "the walk went on after the stop";
    uint64_t saved = 0;
    std::set<std::string> expected;
    for (const FileOutcome& o : job.outcomes) {
      SCOPED_TRACE(o.path);
      if (o.saved) {
        ++saved;
        expected.insert(o.path);
        const uint64_t size = static_cast<uint64_t>(o.node->GetProperties()->GetSize());
        EXPECT_EQ(fs::file_size(o.path), size);
      } else {
        EXPECT_FALSE(fs::exists(o.path));
        if (!o.keptAs.empty()) expected.insert(o.keptAs);
      }
    }
    EXPECT_EQ(job.filesSaved, saved);
    EXPECT_EQ(static_cast<uint64_t>(callback.filesDone), saved);
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dest.Path())) {
      if (entry.is_regular_file()) left.insert(entry.path().string());
    }
    EXPECT_EQ(left, expected);
    if (c.stopAtFileDone > 0 && workers == 1) {
      // The file whose end brought the stop is saved, and nothing after it is tried.
      ASSERT_EQ(job.outcomes.size(), static_cast<size_t>(c.stopAtFileDone));
      EXPECT_TRUE(job.outcomes.back().saved);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, ParallelStopTest,
                         testing::Values(StopCase{"WhileWriting", 5, 0}, StopCase{"AsAFileEnds", 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
