/*
 * Checks memory shared by name between one creator and any attachers, here all within one process.
 * The flag passed to Open picks the role; an attacher needs an existing object at least as large
 * as it asks for. Destroying the creator removes the name, while views already mapped stay usable.
 */
#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/unique_name.h"

namespace velmora::platform {
namespace {

TEST(SharedMemoryTest, CreatorAndAttacherSeeTheSameBytes) {
  std::string name = test::UniqueName("velmora-shm-test");
  SharedMemory creator;
  ASSERT_TRUE(creator.Open(name, 0x20000, true));
  SharedMemory attacher;
  ASSERT_TRUE(attacher.Open(name, 0x20000, false));
  ASSERT_NE(creator.Data(), attacher.Data());
  // The write lies in the last 16 bytes of the 0x20000, so both views must reach the end of the
  // object.
  std::memcpy(attacher.Data() + 0x1FFF0, "shared", 6);
  EXPECT_EQ(std::memcmp(creator.Data() + 0x1FFF0, "shared", 6), 0);
  EXPECT_EQ(creator.Size(), 0x20000u);
}

TEST(SharedMemoryTest, NameIsPerUser) {
  std::string object = SharedMemory::ObjectName("NAME");
  EXPECT_EQ(object.rfind("/NAME-", 0), 0u);
  // "/NAME-" is six characters long; a longer name proves that something follows the dash.
  EXPECT_GT(object.size(), 6u);
}

TEST(SharedMemoryTest, AttachFailures) {
  std::string name = test::UniqueName("velmora-shm-test");
  SharedMemory attacher;
  EXPECT_FALSE(attacher.Open(name, 4096, false));  // nothing to attach to
  EXPECT_FALSE(attacher.IsOpen());
  EXPECT_EQ(attacher.Data(), nullptr);

  SharedMemory small;
  ASSERT_TRUE(small.Open(name, 4096, true));
  // Mapping more than the object holds would fault on first touch: refused.
  EXPECT_FALSE(attacher.Open(name, 8192, false));
  EXPECT_TRUE(attacher.Open(name, 4096, false));
  EXPECT_FALSE(attacher.Open(name, 0, false));
}

TEST(SharedMemoryTest, CreatorRemovesTheNameAndAttachersKeepTheirView) {
  std::string name = test::UniqueName("velmora-shm-test");
  auto creator = std::make_unique<SharedMemory>();
  ASSERT_TRUE(creator->Open(name, 4096, true));
  SharedMemory attacher;
  ASSERT_TRUE(attacher.Open(name, 4096, false));
  creator.reset();
  attacher.Data()[4095] = 1;  // still mapped
  SharedMemory late;
  EXPECT_FALSE(late.Open(name, 4096, false));
}

}  // namespace
}  // namespace velmora::platform
