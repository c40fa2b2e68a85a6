// "Send Error Report" with a stand-in mail program: nothing chosen, a description alone, a dump
// gone missing, an archive that cannot be written, and a mail program that fails or throws.
#include "crashreport/report_sender.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/temp_dir.h"

namespace velmora {
namespace {

enum class Mailer { Accepts, Refuses, Throws };

struct SendCase {
  const char* name;
  bool sendLog;
  bool sendDump;
  bool removeDump;  // the dump vanishes between listing and sending
  const char* description;
  // Points the report at a regular file as its folder, so that the archive cannot be created below
  // it.
  bool archiveFolderIsAFile;
  Mailer mailer;
  SendOutcome outcome;
  // Whether the mail callback is reached at all; it stays true when the mailer then refuses or
  // throws.
  bool mailed;
  bool attached;
};

class SendErrorReportTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendErrorReportTest, DecidesWhatTheUserIsTold) {
  const SendCase& c = GetParam();
  test::TempDir folder("send");
  std::ofstream(folder.Path() / "ostrellog.log") << "log line\n";
  std::ofstream(folder.Path() / "ostreldump0.dmp") << "backtrace\n";
  ErrorReport report;
  report.folder = folder.Path().string();
  report.programName = "velmora-gui";
  report.subject = "Error report for Velmora Card Recovery";
  report.description = c.description;
  report.supportAddress = "support@velmora.example";
  report.entries = ListReportFiles(report.folder);
  ASSERT_EQ(report.entries.size(), 2u);
  report.entries[0].send = c.sendLog;
  report.entries[1].send = c.sendDump;
  // Comes after listing, so the report still carries an entry for a file that is gone.
  if (c.removeDump) std::filesystem::remove(folder.Path() / "ostreldump0.dmp");
  // Changed after listing: the entries keep the paths of the real files, so just the creation of
  // the archive fails.
  if (c.archiveFolderIsAFile) report.folder = (folder.Path() / "ostrellog.log").string();

  std::optional<ReportMail> mailed;
  const SendResult result = SendErrorReport(report, [&](const ReportMail& mail) {
    // Recorded before the throw, so the mail can be checked in the throwing case as well.
    mailed = mail;
    if (c.mailer == Mailer::Throws) throw std::runtime_error("mail program gone");
    return c.mailer == Mailer::Accepts;
  });
  EXPECT_EQ(result.outcome, c.outcome);
  // Must stop on a mismatch, because the checks below dereference the recorded mail.
  ASSERT_EQ(mailed.has_value(), c.mailed);
  if (!c.mailed) return;
  EXPECT_EQ(mailed->body, c.description);
  EXPECT_EQ(mailed->subject, report.subject);
  const std::string archive = (folder.Path() / "velmora-gui.zip").string();
  EXPECT_EQ(mailed->attachment, c.attached ? archive : "");
  EXPECT_EQ(result.path, mailed->attachment);
  // A refusing or throwing mailer leaves the archive in place, so it is still there at the
  // reported path.
  EXPECT_EQ(std::filesystem::exists(archive), c.attached);
}

// MissingDumpAloneStays chooses a dump that is gone and gives no description: nothing gets packed,
// there is no text to send, and the mailer is not called. With the log chosen as well,
// MissingDumpSendsTheLog still mails an archive.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendErrorReportTest,
    ::testing::Values(SendCase{"FilesAndDescription", true, true, false, "it crashed", false, Mailer::Accepts,
                               SendOutcome::Sent, true, true},
                      SendCase{"FilesWithoutDescription", true, true, false, "", false, Mailer::Accepts,
                               SendOutcome::Sent, true, true},
                      SendCase{"DescriptionAloneHasNoAttachment", false, false, false, "it crashed", false,
                               Mailer::Accepts, SendOutcome::Sent, true, false},
                      SendCase{"NothingChosenStays", false, false, false, "", false, Mailer::Accepts,
                               SendOutcome::NothingToSend, false, false},
                      SendCase{"MissingDumpAloneStays", false, true, true, "", false, Mailer::Accepts,
                               SendOutcome::NothingToSend, false, false},
                      SendCase{"MissingDumpSendsTheLog", true, true, true, "", false, Mailer::Accepts,
                               SendOutcome::Sent, true, true},
                      SendCase{"UnwritableArchiveStays", true, true, false, "it crashed", true,
                               Mailer::Accepts, SendOutcome::ArchiveFailed, false, false},
                      SendCase{"MailProgramRefuses", true, true, false, "", false, Mailer::Refuses,
                               SendOutcome::NotSent, true, true},
                      SendCase{"MailProgramThrows", true, true, false, "", false, Mailer::Throws,
                               SendOutcome::NotSent, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SendErrorReport, NoStateFolderCannotPackButADescriptionAloneIsSent) {
  ErrorReport report;
  report.supportAddress = "support@velmora.example";
  report.description = "no files";
  // Built by hand because there is no folder to list; the report's folder is left unset, and the
  // chosen log makes an archive necessary.
  report.entries = {
      {ReportFileKind::Log, "/nonexistent/ostrellog.log", "log file", "Text Document", 1, true}};
  EXPECT_EQ(SendErrorReport(report, [](const ReportMail&) { return true; }).outcome,
            SendOutcome::ArchiveFailed);
  // With the log no longer chosen no archive is needed, so the missing folder does not matter and
  // the description goes out.
  report.entries[0].send = false;
  EXPECT_EQ(SendErrorReport(report, [](const ReportMail&) { return true; }).outcome, SendOutcome::Sent);
}

}  // namespace
}  // namespace velmora
