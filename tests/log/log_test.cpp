/*
 * Drives the process-wide log through its public calls and reads the resulting file back to see
 * what got there. InitLog or InitLogW picks a destination and a threshold, the LogA and LogW
 * families format and write lines, and CloseLog ends that choice. Because this state is shared by
 * the whole process and a second InitLog has no effect, the fixture closes the log before and
 * after each test. The size bound is checked both on a CFileLog alone and through the process-wide
 * log.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "log/file_log.h"
#include "log/fmapping_log.h"
#include "log/log_test_support.h"
#include "platform/append_file.h"

namespace velmora {
namespace {

using test::ReadAll;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { CloseLog(); }
  // gtest calls TearDown before it destroys the fixture, so the log is closed while dir_ still
  // exists.
  void TearDown() override { CloseLog(); }

  std::string LogPath() const { return (dir_.path() / "run.log").string(); }

  test::ScratchDir dir_;
};

struct ThresholdCase {
  const char* name;
  int32_t threshold;
  const char* expected;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

// LogTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LogThresholdTest : public LogTest, public ::testing::WithParamInterface<ThresholdCase> {};

// Narrow lines of levels 0 and 1 go to the debugger output and never into the log; wide
// lines of every level 0 to 4 do; levels outside 0..4 go nowhere.
TEST_P(LogThresholdTest, WhatReachesTheFile) {
  InitLog(LogPath().c_str(), GetParam().threshold, LOG_KIND_FILE);
  // Goes one step past both ends, to -1 and 5, so that even threshold 0 has levels it must not let
  // through.
  for (int level = -1; level <= 5; ++level) {
    LogA(level, "a%d", level);
    LogW(level, L"w%d", level);
  }
  EXPECT_EQ(ReadAll(LogPath()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogThresholdTest,
                         ::testing::Values(ThresholdCase{"Zero", 0, "w0\nw1\na2\nw2\na3\nw3\na4\nw4\n"},
                                           ThresholdCase{"Two", 2, "a2\nw2\na3\nw3\na4\nw4\n"},
                                           ThresholdCase{"Four", 4, "a4\nw4\n"},
                                           ThresholdCase{"AboveAll", 5, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, FixedLevelForms) {
  InitLog(LogPath().c_str(), 2, LOG_KIND_FILE);
  LogA1("narrow %d", 1);
  LogA2("narrow %d", 2);
  LogA3("narrow %s", "three");
  LogA4("narrow %d", 4);
  LogW1(L"wide %d", 1);
  LogW2(L"wide %d", 2);
  LogW3(L"wide %ls", L"three");
  LogW4(L"wide %d", 4);
  EXPECT_EQ(ReadAll(LogPath()), "narrow 2\nnarrow three\nnarrow 4\nwide 2\nwide three\nwide 4\n");
}

TEST_F(LogTest, WideTextIsWrittenAsUtf8) {
  std::string folder = dir_.path().string();  // ASCII: the scratch folder's own name
  std::wstring path(folder.begin(), folder.end());
  path += L"/w\u00e9.log";
  InitLogW(path.c_str(), 0, LOG_KIND_FILE);
  // U+1F600 does not fit in 16 bits and must come out as the four bytes F0 9F 98 80, not as two
  // separately encoded surrogates.
  LogW(2, L"%ls \u6587 %lc", L"caf\u00e9", static_cast<wint_t>(0x1F600));
  EXPECT_EQ(ReadAll(dir_.path() / "w\xc3\xa9.log"), "caf\xc3\xa9 \xe6\x96\x87 \xf0\x9f\x98\x80\n");
}

// A line holds at most 2047 bytes before its newline. The narrow text fills that exactly; the wide
// one stops at 2046, since half of a two-byte character must not be written.
TEST_F(LogTest, LongLinesAreCutNotOverflowed) {
  InitLog(LogPath().c_str(), 0, LOG_KIND_FILE);
  std::string longText(5000, 'x');
  LogA(2, "%s", longText.c_str());
  std::wstring longWide(5000, L'\u00e9');  // two bytes each in UTF-8
  LogW(2, L"%ls", longWide.c_str());
  std::string expectedWide;
  for (int i = 0; i < 1023; ++i) {
    expectedWide += "\xc3\xa9";  // 2046 bytes: the next character would pass 2047
  }
  EXPECT_EQ(ReadAll(LogPath()), std::string(2047, 'x') + "\n" + expectedWide + "\n");
}

TEST_F(LogTest, OnlyTheFirstChoiceCounts) {
  std::string second = (dir_.path() / "second.log").string();
  InitLog(LogPath().c_str(), 3, LOG_KIND_FILE);
  // Neither later call may lower the threshold from 3 to 0 or move the output, so the level 2 line
  // is dropped and second.log is never created.
  InitLog(second.c_str(), 0, LOG_KIND_FILE);
  InitLogW(L"third.log", 0, LOG_KIND_FILE);
  LogA2("dropped");
  LogA3("kept");
  EXPECT_EQ(ReadAll(LogPath()), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(LogTest, OpeningReplacesAnOldFile) {
  {
    // The inner block closes the stream, so the old text is in the file before InitLog opens the
    // same path.
    std::ofstream old(LogPath());
    old << "old run\n";
  }
  InitLog(LogPath().c_str(), 0, LOG_KIND_FILE);
  LogA2("new");
  EXPECT_EQ(ReadAll(LogPath()), "new\n");
}

// Changes the current folder for one test.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST_F(LogTest, UnchosenLogBecomesDefaultLogInTheCurrentFolder) {
  // Goes back at the end of the test body, before dir_ is destroyed, so later tests do not start
  // in a scratch folder.
  InFolder here(dir_.path());
  LogA2("first %s", "line");
  LogA(0, "%s", "debug only");
  EXPECT_EQ(ReadAll(dir_.path() / "DefaultLog.log"), "first line\n");
}

TEST_F(LogTest, NoLogLeavesNoFileBehind) {
  InFolder here(dir_.path());
  // Choosing no log still counts as a choice: without it the first line would open DefaultLog.log
  // here.
  InitLog(nullptr, 0, LOG_KIND_NONE);
  LogA4("nowhere");
  LogW4(L"nowhere");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// A log file stops at its bound: the lines that fit, then the line that says why it ends.
TEST_F(LogTest, AFileLogStopsAtItsBound) {
  const std::string full = LOG_FILE_FULL_LINE;
  const std::string line = "0123456789\n";
  // Room for three 11-byte lines, the closing line and 5 bytes more. A fourth line would need 11
  // of those 5 spare bytes, so it is refused whole and the closing line is written instead, once,
  // however many writes follow.
  CFileLog log(full.size() + 3 * line.size() + 5);
  ASSERT_TRUE(log.OpenA(LogPath().c_str()));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(log.Write(line.data(), static_cast<int32_t>(line.size())));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(log.Write(line.data(), static_cast<int32_t>(line.size())));
  EXPECT_EQ(ReadAll(LogPath()), line + line + line + full);
}

// The process-wide log file has the bound too, whatever a run logs.
TEST_F(LogTest, TheProcessWideLogFileIsBounded) {
  InitLog(LogPath().c_str(), 0, LOG_KIND_FILE);
  const std::string text(2000, 'x');
  for (uint64_t i = 0; i < LOG_FILE_MAX_BYTES / text.size() + 100; ++i) LogA2("%s", text.c_str());
  EXPECT_LE(std::filesystem::file_size(LogPath()), LOG_FILE_MAX_BYTES);
  // The lower limit shows that the file ended because it was full: it may fall short of the bound
  // by less than two texts of 2000 bytes.
  EXPECT_GT(std::filesystem::file_size(LogPath()), LOG_FILE_MAX_BYTES - 2 * text.size());
}

TEST_F(LogTest, NarrowDebugLinesGoToStandardErrorOnlyWhenAsked) {
  InitLog(LogPath().c_str(), 0, LOG_KIND_FILE);
  unsetenv("VELMORA_DEBUG");
  testing::internal::CaptureStderr();
  LogA1("quiet");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Set after the log was opened and a line was logged, so the variable must not be remembered
  // from either moment.
  setenv("VELMORA_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  LogA(0, "level %d", 0);
  LogA1("level %d", 1);
  std::string seen = testing::internal::GetCapturedStderr();
  unsetenv("VELMORA_DEBUG");
  EXPECT_EQ(seen, "level 0\nlevel 1\n");
  EXPECT_EQ(ReadAll(LogPath()), "");
}

TEST_F(LogTest, WorkerLinesGoToTheSupervisorsBuffer) {
  // The supervisor's buffer under its real name; attaching is what InitLog kind 1 does.
  CFMappingLog supervisor(false);
  // The supervisor object has to exist by now, because this call attaches to its buffer. Threshold
  // 2 keeps the level 1 line out of it.
  InitLogW(L"", 2, LOG_KIND_MAPPING);
  LogA1("debug");
  LogA2("scan time: %f second", 1.5);
  LogW3(L"opening file fail %ls", L"x");
  std::string saved = (dir_.path() / "ostrellog.log").string();
  platform::AppendFile out;
  ASSERT_TRUE(out.Open(saved, true));
  ASSERT_TRUE(supervisor.SaveAsFile(out.Descriptor()));
  EXPECT_EQ(ReadAll(saved), "scan time: 1.500000 second\nopening file fail x\n");
}

}  // namespace
}  // namespace velmora
