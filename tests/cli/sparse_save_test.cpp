// An NTFS sparse file is saved with holes where the destination supports them: its holes
// take no room, its bytes are exact. The test folder lies on the machine's temporary file
// system, which keeps holes (ext4, tmpfs).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run_velmora.h"
#include "support/image_fixture.h"
#include "support/sha256.h"
#include "temp_dir.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct SparseCase {
  const char* name;
  const char* image;
  const char* file;    // its path in the volume's folder
  int64_t size;        // of the file
  int64_t dataBytes;   // the bytes its runs store
  const char* sha256;  // of its content; empty: the content is not checked
};

void PrintTo(const SparseCase& c, std::ostream* os) { *os << c.name; }

class SparseSaveTest : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseSaveTest, HolesTakeNoRoom) {
  const SparseCase& c = GetParam();
  ImageFixture image(c.image);
  ASSERT_TRUE(image.Ok()) << image.Error();
  TempDir out(std::string("sparse-") + c.name);
  const CommandResult r = RunVelmora("recover " + Quote(image.Path()) + " --no-raw -q --to " +
                                     Quote((out.Path() / "saved").string()) + " --name " +
                                     Quote(fs::path(c.file).filename().string()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const fs::path saved = out.Path() / "saved" / "1 NTFS" / c.file;
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0) << saved;
  EXPECT_EQ(st.st_size, c.size);
  // The data and a few blocks of file-system bookkeeping, not the holes.
  EXPECT_LE(static_cast<int64_t>(st.st_blocks) * 512, c.dataBytes + (64 << 10)) << "allocated";
  if (c.sha256[0] != '\0') {
    EXPECT_EQ(FileSha256Hex(saved), c.sha256);
  }
}

// ntfs_files: sparse.bin, 1 MiB with 12 KiB of data in the middle; ntfs_huge_sparse: a
// 5 GiB disk.vhd with 8 KiB at its start and 4 KiB at its end.
INSTANTIATE_TEST_SUITE_P(
    Volumes, SparseSaveTest,
    ::testing::Values(SparseCase{"MebibyteWithDataInTheMiddle", "ntfs/ntfs_files.img.gz", "sparse.bin",
                                 1 << 20, 12288,
                                 "92a8b05f18b96250a3d3bda67add1a7b09bcc2a1b7a1100f3a2af068bfc8a1ac"},
                      SparseCase{"FiveGibibytesOnASixteenMebibyteVolume", "ntfs/ntfs_huge_sparse.img.gz",
                                 "disk.vhd", int64_t{5} << 30, 12288, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
