/*
 * Runs two CFMappingLog objects in one process against the same mapping and mutex names and checks
 * that they act on one buffer. Text enters through either object, collects behind a shared byte
 * count and leaves through the creator's SaveAsFile, which puts the count back to zero. Further
 * tests fill the buffer to its last byte, hold its lock, damage its count and attach where there
 * is no buffer. Random names keep the tests out of each other's buffers.
 */
#include "log/fmapping_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "log/log_test_support.h"
#include "platform/append_file.h"
#include "platform/named_lock.h"
#include "platform/shared_memory.h"

namespace velmora {
namespace {

using test::ReadAll;

// A creator and an attacher of one buffer under names no other run uses.
class FMappingLogTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so both names exist before the logs use them, and the
  // creator has made the buffer before the attacher looks for it.
  FMappingLogTest()
      : mapping_(test::UniqueLogName("velmora-map")),
        mutex_(test::UniqueLogName("velmora-mutex")),
        creator_(false, mapping_, mutex_),
        attacher_(true, mapping_, mutex_) {}
  ~FMappingLogTest() override { std::filesystem::remove(platform::NamedLock::FilePath(mutex_)); }

  bool Write(CFMappingLog& log, const std::string& text) {
    return log.Write(text.data(), static_cast<int32_t>(text.size()));
  }

  // Saves the creator's buffer into a fresh file and returns what it got.
  std::string Save(bool expected = true) {
    std::filesystem::path path = dir_.path() / "saved.log";
    platform::AppendFile out;
    // A test may save to this path twice, so opening with true has to drop the earlier text: the
    // second save is expected to read back "next\n" alone.
    EXPECT_TRUE(out.Open(path.string(), true));
    EXPECT_EQ(creator_.SaveAsFile(out.Descriptor()), expected);
    return ReadAll(path);
  }

  test::ScratchDir dir_;
  std::string mapping_;
  std::string mutex_;
  CFMappingLog creator_;
  CFMappingLog attacher_;
};

TEST_F(FMappingLogTest, CreatorAndAttacherShareTheBuffer) {
  EXPECT_TRUE(attacher_.OpenA("ignored"));
  EXPECT_TRUE(attacher_.OpenW(L"ignored"));
  ASSERT_TRUE(Write(attacher_, "worker line\n"));
  ASSERT_TRUE(Write(creator_, "supervisor line\n"));
  // 12 bytes from the worker and 16 from the supervisor; the 4-byte count itself is not included.
  EXPECT_EQ(creator_.GetUsedBytes(), 28);
  EXPECT_EQ(attacher_.GetUsedBytes(), 28);
  EXPECT_EQ(Save(), "worker line\nsupervisor line\n");
  EXPECT_EQ(attacher_.GetUsedBytes(), 0);
  // After the save the buffer fills from the start again.
  ASSERT_TRUE(Write(attacher_, "next\n"));
  EXPECT_EQ(Save(), "next\n");
}

struct FillCase {
  const char* name;
  int32_t lastLine;  // bytes of the line that follows a buffer filled to 131000 bytes
  bool fits;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FMappingLogFillTest : public FMappingLogTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FMappingLogFillTest, LineThatWouldPassTheEndIsDroppedWhole) {
  std::string bulk(131000, 'b');
  ASSERT_TRUE(Write(attacher_, bulk));
  std::string line(static_cast<size_t>(GetParam().lastLine), 'l');
  EXPECT_EQ(Write(attacher_, line), GetParam().fits);
  // A refused line adds nothing, not even the part that would fit: 69 bytes against 68 free leave
  // the count at 131000.
  int32_t expectedUsed = 131000 + (GetParam().fits ? GetParam().lastLine : 0);
  EXPECT_EQ(creator_.GetUsedBytes(), expectedUsed);
  EXPECT_EQ(Save(), GetParam().fits ? bulk + line : bulk);
}

// 4 bytes of count + 131000 + 68 = 131072 exactly.
INSTANTIATE_TEST_SUITE_P(Cases, FMappingLogFillTest,
                         ::testing::Values(FillCase{"FillsExactly", 68, true},
                                           FillCase{"OneByteOver", 69, false},
                                           FillCase{"FarOver", 100000, false}, FillCase{"Empty", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FMappingLogTest, HeldLockMakesWritersGiveUp) {
  platform::NamedLock other;  // another process holding the log's mutex
  ASSERT_TRUE(other.Open(mutex_));
  ASSERT_TRUE(Write(attacher_, "before\n"));
  ASSERT_TRUE(other.Lock(0));
  EXPECT_FALSE(Write(attacher_, "lost\n"));
  // A save that cannot get the lock writes nothing and leaves the buffer as it was, which is why
  // "before" still turns up in the last save while "lost" does not.
  EXPECT_EQ(Save(false), "");
  other.Unlock();
  ASSERT_TRUE(Write(attacher_, "after\n"));
  EXPECT_EQ(Save(), "before\nafter\n");
}

TEST_F(FMappingLogTest, DamagedCountIsNeverTrusted) {
  platform::SharedMemory raw;
  ASSERT_TRUE(raw.Open(mapping_, FMAPPING_LOG_SIZE, false));
  // The first four bytes of the mapping are the count. Read as a signed number this one is -16, so
  // a plain "count plus length fits" test would accept one more byte.
  uint32_t bogus = 0xFFFFFFF0u;
  std::memcpy(raw.Data(), &bogus, sizeof bogus);
  EXPECT_FALSE(Write(attacher_, "x"));  // would wrap a 32-bit sum
  EXPECT_EQ(creator_.GetUsedBytes(), FMAPPING_LOG_SIZE - 4);
  // The count is capped at the 131068 data bytes, the save writes that many and resets the count,
  // and so the next write succeeds.
  EXPECT_EQ(Save().size(), static_cast<size_t>(FMAPPING_LOG_SIZE - 4));
  EXPECT_TRUE(Write(attacher_, "x"));
}

TEST_F(FMappingLogTest, BadArguments) {
  EXPECT_FALSE(attacher_.Write("x", -1));
  EXPECT_FALSE(attacher_.Write(nullptr, 1));
  EXPECT_FALSE(creator_.SaveAsFile(-1));
  EXPECT_EQ(creator_.GetUsedBytes(), 0);
}

TEST(FMappingLogAloneTest, WithoutABufferEveryWriteFails) {
  std::string mutex = test::UniqueLogName("velmora-mutex");
  CFMappingLog orphan(true, test::UniqueLogName("velmora-map"), mutex);
  EXPECT_FALSE(orphan.Write("x", 1));
  EXPECT_EQ(orphan.GetUsedBytes(), 0);
  // Descriptor 2 is standard error, so the failure comes from the absent buffer and not from a bad
  // descriptor as in BadArguments.
  EXPECT_FALSE(orphan.SaveAsFile(2));
  EXPECT_TRUE(orphan.OpenA("x"));
  std::filesystem::remove(platform::NamedLock::FilePath(mutex));
}

TEST(FMappingLogAloneTest, AttachingAfterTheCreatorIsGoneFails) {
  std::string mapping = test::UniqueLogName("velmora-map");
  std::string mutex = test::UniqueLogName("velmora-mutex");
  {
    // The inner scope ends the creator's life, and the buffer's name with it, before the late
    // attacher is built.
    CFMappingLog creator(false, mapping, mutex);
    ASSERT_TRUE(creator.Write("x", 1));
  }
  CFMappingLog late(true, mapping, mutex);
  EXPECT_FALSE(late.Write("x", 1));
  std::filesystem::remove(platform::NamedLock::FilePath(mutex));
}

}  // namespace
}  // namespace velmora
