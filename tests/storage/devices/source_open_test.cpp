#include "storage/devices/source_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/errno_text.h"
#include "platform/user_rights.h"
#include "storage/devices/disk_dev.h"
#include "support/image_fixture.h"

namespace velmora {
namespace {

TEST(OpenSource, ImageFile) {
  test::TempFile image(std::string(20 * SECTOR_SIZE + 33, 'i'), "card.img");
  SourceOpenResult r = OpenSource(image.Path());
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_STREQ(SourceKindName(r.source.kind), "image");
  EXPECT_EQ(r.source.sectors, 20);
  EXPECT_EQ(r.source.bytes, 20 * SECTOR_SIZE + 33);
  EXPECT_EQ(r.source.trailingBytes, 33);
  ASSERT_NE(r.source.device, nullptr);
  EXPECT_EQ(r.source.device->GetDeviceType(), DEV_DISK);
  EXPECT_EQ(r.source.device->GetSectorCount(), 20);
  EXPECT_TRUE(r.message.empty());
}

struct FailureCase {
  const char* name;
  std::string (*path)(const std::string& tempDir);
  std::string expectedReason;
};

class OpenSourceFailureTest : public testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override {
    dir_ = (std::filesystem::temp_directory_path() / (std::string("velmora-source-") + GetParam().name))
               .string();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_P(OpenSourceFailureTest, NamesThePathAndTheReason) {
  const std::string path = GetParam().path(dir_);
  const SourceOpenResult r = OpenSource(path);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.source.device, nullptr);
  EXPECT_EQ(r.action, "open");
  EXPECT_EQ(r.reason, GetParam().expectedReason);
  EXPECT_EQ(r.message, "cannot open " + path + ": " + GetParam().expectedReason);
}

std::string WriteFile(const std::string& path, size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenSourceFailureTest,
    testing::Values(FailureCase{"Missing", [](const std::string& d) { return d + "/missing.img"; },
                                platform::ErrnoText(platform::ErrorNotFound())},
                    FailureCase{"Directory", [](const std::string& d) { return d; },
                                platform::ErrnoText(platform::ErrorIsDirectory())},
                    FailureCase{"EmptyFile",
                                [](const std::string& d) { return WriteFile(d + "/empty.img", 0); },
                                "the file is empty"},
                    FailureCase{"ShorterThanASector",
                                [](const std::string& d) { return WriteFile(d + "/short.img", 511); },
                                "the file is shorter than one 512-byte sector"},
                    // A character device (and likewise a FIFO) holds no sectors; it is refused without
                    // opening, so nothing can block.
                    FailureCase{"CharacterDevice",
                                [](const std::string&) { return std::string("/dev/null"); },
                                "not a disk, a partition or an image file"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Root reads files whatever their mode, so a permission failure cannot be staged here; the
// errno mapping is checked directly instead, for a user and for root.
struct OpenErrorCase {
  const char* name;
  int error;
  bool blockDevice;
  bool superUser;
  std::string hint;  // after the system's text
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.name; }

class DescribeOpenErrorTest : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(DescribeOpenErrorTest, SaysWhatIsTrueForTheUser) {
  const OpenErrorCase& c = GetParam();
  EXPECT_EQ(DescribeOpenError(c.error, c.blockDevice, c.superUser), platform::ErrnoText(c.error) + c.hint);
}

const std::string kRunAsRoot = " (run as root or as a member of group disk)";
const std::string kRefusedToRoot =
    " (refused even to root: a container, a security policy or a lock keeps the device away)";

INSTANTIATE_TEST_SUITE_P(
    Errors, DescribeOpenErrorTest,
    ::testing::Values(
        OpenErrorCase{"AccessDeniedToAUser", platform::ErrorAccessDenied(), true, false, kRunAsRoot},
        OpenErrorCase{"PermissionToAUser", platform::ErrorPermission(), true, false, kRunAsRoot},
        OpenErrorCase{"AccessDeniedToRoot", platform::ErrorAccessDenied(), true, true, kRefusedToRoot},
        OpenErrorCase{"PermissionToRoot", platform::ErrorPermission(), true, true, kRefusedToRoot},
        OpenErrorCase{"NoMedium", platform::ErrorNoMedium(), true, false,
                      " (no card in the reader: insert one)"},
        OpenErrorCase{"NoMediumToRoot", platform::ErrorNoMedium(), true, true,
                      " (no card in the reader: insert one)"},
        OpenErrorCase{"Busy", platform::ErrorBusy(), true, true,
                      " (another program holds the device open exclusively: close it)"},
        OpenErrorCase{"ImageFileGetsNoHint", platform::ErrorAccessDenied(), false, false, ""},
        OpenErrorCase{"NotFound", platform::ErrorNotFound(), true, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DescribeOpenError, SystemText) {
  EXPECT_EQ(platform::ErrnoText(platform::ErrorAccessDenied()), "Permission denied");
}

TEST(SourceKindName, Texts) {
  EXPECT_STREQ(SourceKindName(SourceKind::Disk), "disk");
  EXPECT_STREQ(SourceKindName(SourceKind::Partition), "partition");
  EXPECT_STREQ(SourceKindName(SourceKind::Image), "image");
}

}  // namespace
}  // namespace velmora
