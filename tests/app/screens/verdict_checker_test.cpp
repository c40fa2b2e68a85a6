// The content checks while the user browses: every file the tree left unjudged gets its
// verdict on the interface thread, in batches the lists are told of; Finish delivers them all
// at once for a save; a checker that goes away part way stops its workers and leaves the files
// it had not delivered without a verdict.
#include "app/screens/verdict_checker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "app/file_verdicts.h"
#include "filetree/file_flags.h"
#include "filetree/tree_builder.h"
#include "qt_test_environment.h"
#include "storage/devices/bytes_dev.h"
#include "storage/tables/file_system_type.h"

namespace velmora {
namespace {

using test::AddFile;
using test::AddFolder;
using test::MakeRoot;
using test::PropsOf;

// A FAT volume of `photos` deleted JPEG entries over zeroed clusters, and one live folder
// whose live file took the clusters of the first photo.
class VerdictCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeros_.assign(size_t{4096} * SECTOR_SIZE, 0);
    device_ = std::make_unique<CBytesDev>(zeros_.data(), zeros_.size());
    tree_.reset(MakeRoot(u"1 FAT32", FS_FAT32));
    auto* root = static_cast<CFileSystemNode*>(tree_.get());
    root->SetVolumeLocation(0, 1);
    CFileNode* dcim = AddFolder(root, u"DCIM");
    for (int i = 0; i < PHOTOS; ++i) {
      CFileNode* photo = AddFile(dcim,
                                 u"_MG_" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                     std::u16string(1, char16_t(u'a' + i / 26)) + u".JPG",
                                 4 * SECTOR_SIZE);
      auto runs = std::make_unique<IDataRunList>();
      runs->AddRun({int64_t{10} + 4 * i, 4});
      PropsOf(photo)->SetDataRunList(std::move(runs));
      PropsOf(photo)->SetState(FILE_STATE_DELETED);
      photos_.push_back(photo);
    }
    CFileNode* live = AddFile(root, u"NEW.BIN", 4 * SECTOR_SIZE);
    auto runs = std::make_unique<IDataRunList>();
    runs->AddRun({10, 4});
    PropsOf(live)->SetDataRunList(std::move(runs));
    JudgeByTree(tree_.get(), byTree_);
  }

  static constexpr int PHOTOS = 300;
  std::vector<uint8_t> zeros_;
  std::unique_ptr<CBytesDev> device_;
  TreePtr tree_;
  std::vector<CFileNode*> photos_;
  FileVerdicts byTree_;
};

TEST_F(VerdictCheckerTest, TheTreeJudgesWhatItCanAndLeavesTheRestUnjudged) {
  ASSERT_NE(photos_[0]->verdict, nullptr);
  EXPECT_EQ(photos_[0]->verdict->verdict, FileVerdict::Overwritten);
  const std::vector<CFileNode*> left = VerdictChecker::Unjudged(tree_.get());
  // Every other photo, and the live file; in tree order.
  ASSERT_EQ(left.size(), size_t{PHOTOS});
  EXPECT_EQ(left.front(), photos_[1]);
  EXPECT_EQ(left[PHOTOS - 2], photos_.back());
}

TEST_F(VerdictCheckerTest, VerdictsArriveInBatchesOnTheInterfaceThread) {
  VerdictChecker checker(VerdictChecker::Unjudged(tree_.get()), device_.get(), 2);
  std::set<CFileNode*> told;
  QObject::connect(&checker, &VerdictChecker::verdictsReady, [&](const std::vector<CFileNode*>& batch) {
    for (CFileNode* node : batch) {
      // Told only once the node carries its verdict.
      EXPECT_NE(node->verdict, nullptr);
      told.insert(node);
    }
  });
  QSignalSpy finished(&checker, &VerdictChecker::finished);
  checker.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
  EXPECT_TRUE(checker.Done());
  EXPECT_EQ(told.size(), size_t{PHOTOS});
  // Zeros do not start a JPEG: the content check read each photo.
  ASSERT_NE(photos_[5]->verdict, nullptr);
  EXPECT_EQ(photos_[5]->verdict->verdict, FileVerdict::Damaged);
  EXPECT_EQ(photos_[5]->verdict->reason, "the data does not start as a JPEG file");
  // The tree's verdict stays as it was.
  EXPECT_EQ(photos_[0]->verdict->verdict, FileVerdict::Overwritten);
}

TEST_F(VerdictCheckerTest, FinishDeliversEveryVerdictAtOnce) {
  VerdictChecker checker(VerdictChecker::Unjudged(tree_.get()), device_.get(), 3);
  checker.Start();
  checker.Finish();
  EXPECT_TRUE(checker.Done());
  EXPECT_EQ(checker.Delivered(), size_t{PHOTOS});
  for (CFileNode* photo : photos_) EXPECT_NE(photo->verdict, nullptr);
}

TEST_F(VerdictCheckerTest, GoingAwayPartWayStopsTheWorkers) {
  {
    VerdictChecker checker(VerdictChecker::Unjudged(tree_.get()), device_.get(), 2);
    checker.Start();
  }
  // No event loop ran, so nothing was delivered: only the tree's own verdict is there, and
  // no worker wrote after the checker went.
  size_t judged = 0;
  for (CFileNode* photo : photos_) judged += photo->verdict != nullptr;
  EXPECT_EQ(judged, 1u);
}

TEST_F(VerdictCheckerTest, NothingToCheckFinishesAtOnce) {
  VerdictChecker checker({}, device_.get(), 2);
  QSignalSpy finished(&checker, &VerdictChecker::finished);
  checker.Start();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(checker.Done());
}

}  // namespace
}  // namespace velmora
