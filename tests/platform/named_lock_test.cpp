/*
 * Checks a lock that is known by name and backed by a file: waiting and timing out, release on
 * close, use by several threads, and where the file lives. A lock object must be opened before it
 * can be locked, and failures return false with the reason kept in LastError. The path tests point
 * XDG_RUNTIME_DIR at a fresh folder, which changes the environment of the whole process until
 * TearDown.
 */
#include "platform/named_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/unique_name.h"

namespace velmora::platform {
namespace {

// A lock name whose file goes away with the test.
struct ScopedLockName {
  std::string name = test::UniqueName("velmora-lock-test");
  // Tests declare this before their locks, so it is destroyed after them and the file is removed
  // once they are gone.
  ~ScopedLockName() { std::filesystem::remove(NamedLock::FilePath(name)); }
};

TEST(NamedLockTest, SecondHolderWaitsAndGivesUp) {
  ScopedLockName scoped;
  const std::string& name = scoped.name;
  NamedLock first;
  NamedLock second;
  ASSERT_TRUE(first.Open(name));
  ASSERT_TRUE(second.Open(name));
  ASSERT_TRUE(first.Lock(1000));
  EXPECT_FALSE(second.Lock(50));
  EXPECT_EQ(second.LastError(), ETIMEDOUT);
  first.Unlock();
  // A timeout of 0 still takes a lock that is free.
  EXPECT_TRUE(second.Lock(0));
  second.Unlock();
}

TEST(NamedLockTest, ClosingTheHolderReleases) {
  // What the kernel does for a holder that dies.
  ScopedLockName scoped;
  const std::string& name = scoped.name;
  NamedLock holder;
  NamedLock waiter;
  ASSERT_TRUE(holder.Open(name));
  ASSERT_TRUE(waiter.Open(name));
  ASSERT_TRUE(holder.Lock(0));
  holder.Close();
  EXPECT_TRUE(waiter.Lock(0));
  waiter.Unlock();
  EXPECT_FALSE(holder.Lock(0));  // closed
  EXPECT_EQ(holder.LastError(), EBADF);
}

TEST(NamedLockTest, ThreadsSharingOneObjectAreSerialised) {
  ScopedLockName scoped;
  const std::string& name = scoped.name;
  NamedLock lock;
  ASSERT_TRUE(lock.Open(name));
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      // A timed-out wait does not hold the lock, so it has to be tried again before the counter is
      // touched.
      while (!lock.Lock(1000)) {
      }
      // Splitting the increment around a yield invites lost updates: two threads inside at once
      // would both store the same value, and the total would fall short of 3 x 2000.
      int seen = counter;
      std::this_thread::yield();
      counter = seen + 1;
      lock.Unlock();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back(work);
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(counter, 6000);
}

class NamedLockPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Unset and empty are different states, so a flag records which one TearDown has to restore.
    hadOld_ = old != nullptr;
    old_ = hadOld_ ? old : "";
    dir_ = std::filesystem::temp_directory_path() / test::UniqueName("velmora-run");
    std::filesystem::create_directories(dir_);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) {
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(dir_);
  }

  bool hadOld_ = false;
  std::string old_;
  std::filesystem::path dir_;
};

TEST_F(NamedLockPathTest, LockFileLivesInTheRuntimeFolder) {
  std::filesystem::path path = NamedLock::FilePath("LOCKNAME");
  EXPECT_EQ(path.parent_path(), dir_);
  EXPECT_EQ(path.filename().string().rfind("LOCKNAME-", 0), 0u);
  NamedLock lock;
  ASSERT_TRUE(lock.Open("LOCKNAME"));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST_F(NamedLockPathTest, PlantedSymlinkIsNotFollowed) {
  std::filesystem::path target = dir_ / "target";
  // The link dangles on purpose: an open that followed it and created the file would make the
  // target appear.
  std::filesystem::create_symlink(target, NamedLock::FilePath("PLANTED"));
  NamedLock lock;
  EXPECT_FALSE(lock.Open("PLANTED"));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(NamedLockPathTest, SomethingElseUnderTheNameIsRefused) {
  std::filesystem::create_directory(NamedLock::FilePath("FOLDER"));
  NamedLock lock;
  EXPECT_FALSE(lock.Open("FOLDER"));
}

}  // namespace
}  // namespace velmora::platform
