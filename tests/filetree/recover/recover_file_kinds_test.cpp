/*
 * Runs whole recoveries from a patterned in-memory device into a temporary folder and checks the
 * files, log lines, progress and job counters they leave. A typical test hangs files on the
 * fixture's tree, marks them with CheckAll, sets up the fake record reader or a stop request, and
 * then calls Run, which hands the job to RecoverVolume. Resident, encrypted and compressed files
 * are covered, as are stops, existing targets and a full destination. The NodeLockTable test
 * stands apart and uses threads of its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "filetree/recover/copy_compressed.h"
#include "filetree/recover/efs_raw_stream.h"
#include "filetree/recover/file_recovery.h"
#include "filetree/recover/node_lock_table.h"
#include "filetree/recover/recover_test_support.h"
#include "filetree/recover/recover_volume.h"
#include "support/memory_dev.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::AddFile;
using test::AddFileWithRuns;
using test::PropsOf;
using test::ReadWholeFile;
using test::Runs;
using Bytes = std::vector<uint8_t>;

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }
template <size_t N>
std::string AsString(const std::array<uint8_t, N>& a) {
  return std::string(a.begin(), a.end());
}

class FileKindsTest : public testing::Test {
 protected:
  // With the volume at sector 0 and one sector per cluster, cluster numbers in the runs are also
  // device sectors, which lets Sectors() fetch the expected bytes directly.
  FileKindsTest() {
    test::FillPattern(dev_.Bytes().data(), dev_.Bytes().size(), 11);
    root_->SetVolumeLocation(0, 1);
  }
  // The size is in bytes and may span several sectors or end inside one.
  std::string Sectors(int64_t sector, size_t size) {
    return std::string(reinterpret_cast<const char*>(dev_.Sector(sector)), size);
  }
  // Leaves recordReader alone, so a test that needs one sets it before calling this; otherwise the
  // job runs without a reader.
  bool Run() {
    job_.callback = &callback_;
    job_.device = &dev_;
    job_.root = root_;
    job_.destination = dest_.Str();
    return RecoverVolume(&job_);
  }
  // Usable only after a run, because the recovery fills in createdFolder.
  fs::path Out(const std::string& name) { return fs::path(job_.createdFolder) / name; }

  test::MemoryDev dev_{1024};
  TreePtr tree_{test::MakeRoot(u"1 NTFS", 3)};
  // Taken from tree_, which must therefore stay declared above it.
  CFileSystemNode* root_ = static_cast<CFileSystemNode*>(tree_.get());
  test::TempFolder dest_;
  test::LogCapture log_;
  test::RecordingCallback callback_;
  test::FakeRecordReader reader_;
  RecoveryJob job_;
};

TEST_F(FileKindsTest, ResidentDataComesFromTheRecordReader) {
  auto list = std::make_unique<test::ResidentList>();
  // Sector 77 holds pattern bytes, so finding "hello" in the output shows that the content came
  // from the reader and not from this run.
  list->AddRun({77, 1});
  AddFile(root_, u"small.txt", 5);
  PropsOf(root_->lastChild)->SetDataRunList(std::move(list));
  test::CheckAll(root_);
  reader_.resident = {'h', 'e', 'l', 'l', 'o'};
  job_.recordReader = &reader_;

  ASSERT_TRUE(Run());
  EXPECT_EQ(ReadWholeFile(Out("small.txt")), "hello");
  EXPECT_EQ(callback_.bytes, 5u);
}

TEST_F(FileKindsTest, ResidentAndEncryptedFilesFailWithoutARecordReader) {
  auto list = std::make_unique<test::ResidentList>();
  list->AddRun({77, 1});
  AddFile(root_, u"small.txt", 5);
  PropsOf(root_->lastChild)->SetDataRunList(std::move(list));
  AddFileWithRuns(root_, u"secret.doc", 100, Runs({{3, 1}}), ATTR_ENCRYPTED);
  test::CheckAll(root_);

  // A failed file does not fail the run: the call still returns true, and the failures are counted
  // in filesFailed.
  ASSERT_TRUE(Run());
  EXPECT_EQ(job_.filesFailed, 2u);
  EXPECT_TRUE(log_.Has("no NTFS record reader for resident data")) << log_.Text();
  EXPECT_TRUE(log_.Has("no NTFS record reader for encrypted file secret.doc"));
  EXPECT_TRUE(log_.Has("recover file fail, :secret.doc"));
}

TEST_F(FileKindsTest, EncryptedFileIsSavedAsTheEfsRawBackupStream) {
  const int64_t size = 65536 + 1000;  // the data is stored in 512-byte blocks: 65536 + 1024
  AddFileWithRuns(root_, u"secret.doc", size, Runs({{100, 130}}), ATTR_ENCRYPTED);
  test::CheckAll(root_);
  reader_.efs = Bytes(300, 0x5A);
  job_.recordReader = &reader_;

  ASSERT_TRUE(Run());
  // Each block header receives the bytes still expected at its start: 66536 for the first, 1000
  // for the second. The second block begins 128 sectors on, since 65536 / 512 = 128.
  const std::string expected = AsString(MakeEfsStreamHeader(300)) + AsString(reader_.efs) +
                               AsString(MakeEfsDataNameHeader()) +
                               AsString(MakeEfsBlockHeader(65536, 0, size)) + Sectors(100, 65536) +
                               AsString(MakeEfsBlockHeader(1024, 1, size - 65536)) + Sectors(100 + 128, 1024);
  EXPECT_EQ(ReadWholeFile(Out("secret.doc.efs")), expected);
  EXPECT_FALSE(fs::exists(Out("secret.doc")));
  // Progress first counts the stored 66560 bytes, then the 24 bytes of padding (1024 - 1000) are
  // taken back, so the net total is the file size.
  EXPECT_EQ(callback_.subtracted, 24u);
  EXPECT_EQ(callback_.bytes - callback_.subtracted, static_cast<uint64_t>(size));
  EXPECT_EQ(job_.bytesWritten, static_cast<uint64_t>(size));
}

TEST_F(FileKindsTest, EncryptedFileWithoutMetadataIsCopiedAsStored) {
  AddFileWithRuns(root_, u"secret.doc", 1000, Runs({{100, 2}}), ATTR_ENCRYPTED);
  test::CheckAll(root_);
  // When the metadata cannot be read the file is still saved under the .efs name, but as bare
  // data: exactly 1000 bytes, with no headers and no rounding to 1024.
  reader_.efsOk = false;
  job_.recordReader = &reader_;
  ASSERT_TRUE(Run());
  EXPECT_EQ(ReadWholeFile(Out("secret.doc.efs")), Sectors(100, 1000));
  EXPECT_TRUE(log_.Has("reading efs stream fail, copying the stored data: secret.doc")) << log_.Text();
}

TEST_F(FileKindsTest, CompressedFileOnLargeClustersFailsWithoutData) {
  TreePtr tree(test::MakeRoot(u"2 NTFS", 3));
  auto* root = static_cast<CFileSystemNode*>(tree.get());
  // 16 sectors of 512 bytes make 8 KiB clusters, above the 4 KiB limit named in the expected
  // reason.
  root->SetVolumeLocation(0, 16);
  AddFileWithRuns(root, u"packed.bin", 5000, Runs({{1, 1}, {SPARSE_RUN, 15}}), ATTR_COMPRESSED);
  test::CheckAll(root);
  // Run() would put root_ back into the job, so the fields are set by hand for this separate tree.
  job_.device = &dev_;
  job_.root = root;
  job_.destination = dest_.Str();
  ASSERT_TRUE(RecoverVolume(&job_));
  EXPECT_EQ(job_.filesFailed, 1u);
  EXPECT_FALSE(fs::exists(Out("packed.bin"))) << "nothing was written, nothing is left";
  ASSERT_EQ(job_.outcomes.size(), 1u);
  EXPECT_EQ(job_.outcomes[0].reason, "compressed on a volume whose clusters are larger than 4 KiB");
}

TEST_F(FileKindsTest, StopRequestEndsTheWalkAtOnce) {
  AddFileWithRuns(root_, u"one", 200 * 512, Runs({{0, 200}}));
  AddFileWithRuns(root_, u"two", 10, Runs({{0, 1}}));
  test::CheckAll(root_);
  // The stop is the answer to the first progress report, which comes after 128 of the 200 sectors;
  // hence the 128 * 512 bytes kept aside below.
  callback_.stopAtAddCall = 1;

  // An abort also returns true; it is told apart by result and aborted.
  ASSERT_TRUE(Run());
  EXPECT_EQ(job_.result, RECOVER_ABORTED);
  EXPECT_TRUE(job_.aborted);
  EXPECT_EQ(job_.filesSaved, 0u);
  EXPECT_FALSE(fs::exists(Out("one"))) << "the partly written file does not keep its name";
  EXPECT_EQ(fs::file_size(Out("one.incomplete")), 128u * 512) << "what was written is kept aside";
  EXPECT_FALSE(fs::exists(Out("two")));
  // Only the first file was ever announced, so the second was not even started.
  EXPECT_EQ(callback_.names.size(), 1u);
}

TEST_F(FileKindsTest, AsyncJobReportsLikeTheDirectOne) {
  AddFileWithRuns(root_, u"a", 700, Runs({{4, 2}}));
  test::CheckAll(root_);
  job_.callback = &callback_;
  job_.device = &dev_;
  job_.root = root_;
  // The trailing slash must not end up doubled in createdFolder.
  job_.destination = dest_.Str() + "/";
  // The results are read right after this call, so it has to return only once the job is done.
  ASSERT_TRUE(RecoverVolumeAsync(&job_));
  EXPECT_EQ(job_.createdFolder, (dest_.Path() / "1 NTFS").string());
  EXPECT_EQ(ReadWholeFile(Out("a")), Sectors(4, 700));
  EXPECT_EQ(job_.filesSaved, 1u);
}

TEST_F(FileKindsTest, SingleFileNeverOverwritesAndReportsFailures) {
  CFileNode* node = AddFileWithRuns(root_, u"a", 700, Runs({{4, 2}}));
  const std::string path = (dest_.Path() / "preview.tmp").string();
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    // An existing target is refused, so the file from the previous round has to go first.
    fs::remove(path);
    RecoveryJob job;
    ASSERT_TRUE(RecoverSingleFile(nullptr, &dev_, node, &job, path, threaded));
    EXPECT_EQ(ReadWholeFile(path), Sectors(4, 700));
    EXPECT_EQ(job.filesSaved, 1u);
  }
  test::WriteWholeFile(path, "mine");
  // The refusal must leave the existing content untouched, and it is logged even though no job is
  // passed.
  EXPECT_FALSE(RecoverSingleFile(nullptr, &dev_, node, nullptr, path, false));
  EXPECT_EQ(ReadWholeFile(path), "mine");
  EXPECT_TRUE(log_.Has("recover file fail, :" + path)) << log_.Text();
  EXPECT_EQ(NodeLockTable::Instance().Size(), 0u);
}

// Eight threads take the guard for one address 200 times each, while most records the highest
// number seen inside at once; a result of 1 proves exclusion.
TEST(NodeLockTableTest, SameNodeIsSerialisedOthersAreNot) {
  NodeLockTable table;
  int a = 0;
  int b = 0;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        NodeLockTable::Guard guard(&table, &a);
        const int now = ++inside;
        int seen = most.load();
        // A failed exchange reloads seen, so the loop ends once this count is stored or another
        // thread has stored one at least as high.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --inside;
      }
    });
  }
  {
    NodeLockTable::Guard other(&table, &b);  // never waits for the guards of `a`
    EXPECT_GE(table.Size(), 1u);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  // Entries disappear with their last guard, so the table does not grow with the nodes it has
  // served.
  EXPECT_EQ(table.Size(), 0u);
}

// A destination that fills up: the file that does not fit fails with its log line, the
// others are saved, and the job counts the failure.
TEST_F(FileKindsTest, FullDestinationFailsOnlyTheFileThatDoesNotFit) {
  const fs::path mountPoint = dest_.Path() / "small";
  fs::create_directory(mountPoint);
  const std::string mount = "mount -t tmpfs -o size=256k tmpfs '" + mountPoint.string() + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "mounting a tmpfs is not permitted here; the full-destination case is not run";
  }
  // A destructor unmounts even when an ASSERT leaves the test early, and it runs before the
  // fixture removes the temporary folder around the mount point.
  struct Unmount {
    std::string point;
    ~Unmount() { std::system(("umount '" + point + "'").c_str()); }
  } unmount{mountPoint.string()};

  // huge.bin needs 1200 sectors, more than the 1024 of dev_. Its 614400 bytes cannot fit into 256
  // KiB, while the two files of 20000 bytes do.
  test::MemoryDev big(2048);
  AddFileWithRuns(root_, u"first", 20000, Runs({{0, 40}}));
  AddFileWithRuns(root_, u"second", 20000, Runs({{0, 40}}));
  AddFileWithRuns(root_, u"huge.bin", 600 * 1024, Runs({{0, 1200}}));
  test::CheckAll(root_);
  job_.device = &big;
  job_.root = root_;
  job_.destination = mountPoint.string();
  ASSERT_TRUE(RecoverVolume(&job_));
  EXPECT_EQ(job_.filesSaved, 2u);
  EXPECT_EQ(job_.filesFailed, 1u);
  EXPECT_EQ(job_.result, RECOVER_OK);
  EXPECT_EQ(fs::file_size(Out("first")), 20000u);
  EXPECT_EQ(fs::file_size(Out("second")), 20000u);
  EXPECT_FALSE(fs::exists(Out("huge.bin"))) << "a cut-off file never keeps its real name";
  ASSERT_TRUE(fs::exists(Out("huge.bin.incomplete")));
  EXPECT_LT(fs::file_size(Out("huge.bin.incomplete")), 600u * 1024);
  EXPECT_TRUE(log_.Has("recover file fail, :huge.bin")) << log_.Text();
  ASSERT_EQ(job_.outcomes.size(), 3u);
  // Outcomes follow the order in which the files were added, so index 2 is huge.bin.
  const FileOutcome& failed = job_.outcomes[2];
  EXPECT_FALSE(failed.saved);
  EXPECT_EQ(failed.path, Out("huge.bin").string());
  EXPECT_EQ(failed.keptAs, Out("huge.bin.incomplete").string());
  EXPECT_EQ(failed.reason, "No space left on device");
}

}  // namespace
}  // namespace velmora
