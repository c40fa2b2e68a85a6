// The report's file list (log first, missing and empty files left out), the archive name, and
// the archive of the chosen files, checked with unzip.
#include "crashreport/report_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/temp_dir.h"
#include "crashreport/report_archive.h"

namespace velmora {
namespace {

// Creates or truncates the file; the unnamed stream closes at the end of the statement, so the
// contents are complete before the code under test looks.
void WriteFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Reduces the entries to bare file names in their listed order, so that expectations need not know
// the random temporary folder.
std::vector<std::string> Names(const std::vector<ReportFileEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(std::filesystem::path(e.path).filename().string());
  return names;
}

// -1 for "no such file".
struct ListCase {
  const char* name;
  int logBytes;
  int dumpBytes;
  // Expected names in listing order; the comparison is between vectors, so a swapped pair fails
  // too.
  std::vector<std::string> listed;
};

class ReportFileListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ReportFileListTest, ListsExistingNonEmptyFilesLogFirst) {
  const ListCase& c = GetParam();
  test::TempDir folder("report");
  // Zero still creates a file, which keeps the empty file a separate case from the missing one.
  if (c.logBytes >= 0)
    WriteFile(folder.Path() / "ostrellog.log", std::string(static_cast<size_t>(c.logBytes), 'l'));
  if (c.dumpBytes >= 0)
    WriteFile(folder.Path() / "ostreldump0.dmp", std::string(static_cast<size_t>(c.dumpBytes), 'd'));
  const auto entries = ListReportFiles(folder.Path().string());
  EXPECT_EQ(Names(entries), c.listed);
  for (const auto& e : entries) {
    EXPECT_TRUE(e.send);
    const bool isLog = e.path.ends_with(".log");
    EXPECT_EQ(e.description, isLog ? "log file" : "crash dump file");
    EXPECT_EQ(e.type, isLog ? "Text Document" : "DMP File");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReportFileListTest,
                         ::testing::Values(ListCase{"Both", 10, 3000, {"ostrellog.log", "ostreldump0.dmp"}},
                                           ListCase{"CrashBeforeAnyLogSave", -1, 3000, {"ostreldump0.dmp"}},
                                           ListCase{"NoDumpWritten", 10, -1, {"ostrellog.log"}},
                                           ListCase{"EmptyFilesAreLeftOut", 0, 0, {}},
                                           ListCase{"Neither", -1, -1, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* name;
  int64_t bytes;
  int64_t kib;
};

class ReportSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ReportSizeTest, RoundsToKiBAndShowsAtLeastOne) {
  EXPECT_EQ(ReportSizeKiB(GetParam().bytes), GetParam().kib);
}

// 1536 bytes are exactly 1.5 KiB and go up to 2, while 1535 stay at 1; 511 bytes would round to 0
// and are lifted to the minimum of 1.
INSTANTIATE_TEST_SUITE_P(Sizes, ReportSizeTest,
                         ::testing::Values(SizeCase{"OneByte", 1, 1}, SizeCase{"JustBelowHalf", 511, 1},
                                           SizeCase{"HalfRoundsUp", 1536, 2},
                                           SizeCase{"BelowHalfRoundsDown", 1535, 1},
                                           SizeCase{"Megabyte", 1048576, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ArchiveNameCase {
  const char* name;
  const char* program;
  const char* archive;
};

class ReportArchiveNameTest : public ::testing::TestWithParam<ArchiveNameCase> {};

TEST_P(ReportArchiveNameTest, ReplacesTheExtensionOrAppends) {
  // Just the program's file name matters: its own folder is dropped and the archive lands in the
  // folder given first.
  EXPECT_EQ(ReportArchivePath("/state", GetParam().program), GetParam().archive);
}

// The extension runs from the last dot of the file name, so velmora.gui.bin gives velmora.gui.zip.
// A dot that starts the name, or one in a folder such as /x.y, cuts nothing off and .zip is
// appended.
INSTANTIATE_TEST_SUITE_P(
    Names, ReportArchiveNameTest,
    ::testing::Values(ArchiveNameCase{"NoDot", "/usr/bin/velmora-gui", "/state/velmora-gui.zip"},
                      ArchiveNameCase{"Extension", "/opt/x/velmora.exe", "/state/velmora.zip"},
                      ArchiveNameCase{"LastDotOnly", "velmora.gui.bin", "/state/velmora.gui.zip"},
                      ArchiveNameCase{"LeadingDotIsNoExtension", "/x/.velmora", "/state/.velmora.zip"},
                      ArchiveNameCase{"DotInFolderOnly", "/x.y/velmora", "/state/velmora.zip"}),
    [](const auto& info) { return std::string(info.param.name); });

// unzip's listing of `archive` (names only), or "" when it fails its test.
std::string UnzipTestedNames(const std::filesystem::path& archive) {
  // The path goes into single quotes unescaped, so it must not contain a single quote itself. The
  // -t run checks the archive's contents, so a damaged one yields an empty string and cannot match
  // an expected list of names.
  const std::string test = "unzip -tq '" + archive.string() + "' >/dev/null 2>&1";
  if (std::system(test.c_str()) != 0) return "";
  // Kept beside the archive, so the caller's temporary folder takes it away as well.
  const std::filesystem::path listing = archive.string() + ".txt";
  const std::string list = "unzip -Z1 '" + archive.string() + "' > '" + listing.string() + "'";
  if (std::system(list.c_str()) != 0) return "";
  std::ifstream in(listing);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct PackCase {
  const char* name;
  bool sendLog;
  bool sendDump;
  // Number of files expected in the archive; zero also ends the test before the archive is looked
  // at.
  int32_t packed;
  const char* names;  // unzip -Z1, "" when no archive is made
};

class PackReportFilesTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackReportFilesTest, PacksTheChosenFilesUnderBareNames) {
  const PackCase& c = GetParam();
  test::TempDir folder("pack");
  WriteFile(folder.Path() / "ostrellog.log", "line 1\nline 2\n");
  WriteFile(folder.Path() / "ostreldump0.dmp", std::string(100000, 'x') + "backtrace");
  auto entries = ListReportFiles(folder.Path().string());
  // Stops here on a wrong count, since the next lines index the log as 0 and the dump as 1.
  ASSERT_EQ(entries.size(), 2u);
  entries[0].send = c.sendLog;
  entries[1].send = c.sendDump;
  const auto archive = folder.Path() / "velmora-gui.zip";
  // This text is no zip archive, so the later unzip test passes only if packing replaces it rather
  // than keeping it or adding to it.
  WriteFile(archive, "an archive an earlier report left");
  const PackResult result = PackReportFiles(entries, archive.string());
  // Holds for the empty choice too: packing nothing is reported as zero files, not as a failure.
  EXPECT_FALSE(result.failed) << result.failedPath;
  EXPECT_EQ(result.packed, c.packed);
  if (c.packed == 0) return;
  EXPECT_EQ(UnzipTestedNames(archive), c.names);
  // Deflated: the repetitive dump shrinks far below its size.
  if (c.sendDump) {
    // The dump holds 100,009 bytes, so storing it uncompressed would exceed this limit tenfold.
    EXPECT_LT(std::filesystem::file_size(archive), 10000u);
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, PackReportFilesTest,
                         ::testing::Values(PackCase{"Both", true, true, 2,
                                                    "ostrellog.log\nostreldump0.dmp\n"},
                                           PackCase{"DumpOnly", false, true, 1, "ostreldump0.dmp\n"},
                                           PackCase{"LogOnly", true, false, 1, "ostrellog.log\n"},
                                           PackCase{"NothingChosen", false, false, 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackReportFiles, AFileGoneSinceListingIsSkipped) {
  test::TempDir folder("pack");
  WriteFile(folder.Path() / "ostrellog.log", "log");
  WriteFile(folder.Path() / "ostreldump0.dmp", "dump");
  const auto entries = ListReportFiles(folder.Path().string());
  // Removed after listing, so its entry is still passed in and packing has to cope with a path
  // that no longer exists.
  std::filesystem::remove(folder.Path() / "ostreldump0.dmp");
  const auto archive = folder.Path() / "r.zip";
  const PackResult result = PackReportFiles(entries, archive.string());
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.packed, 1);
  EXPECT_EQ(UnzipTestedNames(archive), "ostrellog.log\n");
}

TEST(PackReportFiles, AnArchiveThatCannotBeCreatedIsAFailure) {
  test::TempDir folder("pack");
  WriteFile(folder.Path() / "ostrellog.log", "log");
  const auto entries = ListReportFiles(folder.Path().string());
  // A file where the folder should be: no archive can be made below it, even as root.
  const auto archive = folder.Path() / "ostrellog.log" / "velmora-gui.zip";
  const PackResult result = PackReportFiles(entries, archive.string());
  EXPECT_TRUE(result.failed);
  // The failure names the archive, not the log file that was to go into it.
  EXPECT_EQ(result.failedPath, archive.string());
  EXPECT_EQ(result.packed, 0);
}

}  // namespace
}  // namespace velmora
