// The mail handed to xdg-email: a stand-in xdg-email on PATH records its argument vector, so
// the test sees exactly what the mail program would get, and answers with a chosen status.
#include "crashreport/report_mail.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/temp_dir.h"

namespace velmora {
namespace {

// Puts a stand-in xdg-email first on PATH for the life of the object. It writes each argument
// followed by a NUL into `args`, then exits with `status`.
class StandInXdgEmail {
 public:
  StandInXdgEmail(const test::TempDir& folder, int status) : args_(folder.Path() / "args") {
    const auto script = folder.Path() / "xdg-email";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                          << args_.string() << "'\nexit " << status << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = getenv("PATH");
    oldPath_ = path != nullptr ? path : "";
    setenv("PATH", (folder.Path().string() + ":" + oldPath_).c_str(), 1);
  }
  ~StandInXdgEmail() { setenv("PATH", oldPath_.c_str(), 1); }
  StandInXdgEmail(const StandInXdgEmail&) = delete;
  StandInXdgEmail& operator=(const StandInXdgEmail&) = delete;

  // The arguments it was started with (without the program name); empty when not started.
  std::vector<std::string> Args() const {
    std::ifstream in(args_, std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
  }

 private:
  std::filesystem::path args_;
  std::string oldPath_;
};

const ReportMail MAIL = {"Velmora Support", "support@velmora.example",
                         "Error report for Velmora Card Recovery",
                         "I pressed \"Next\" and $(touch /tmp/velmora-not-a-shell) it 'crashed'\nsecond line",
                         "/state/velmora-gui.zip"};

struct MailCase {
  const char* name;
  ReportMail mail;
  int status;
  bool sent;
  std::vector<std::string> args;  // empty: xdg-email is not started
};

class ReportMailTest : public ::testing::TestWithParam<MailCase> {};

TEST_P(ReportMailTest, HandsTheArgumentVectorToXdgEmail) {
  const MailCase& c = GetParam();
  test::TempDir folder("mail");
  StandInXdgEmail xdgEmail(folder, c.status);
  EXPECT_EQ(SendReportMail(c.mail), c.sent);
  EXPECT_EQ(xdgEmail.Args(), c.args);
  EXPECT_FALSE(std::filesystem::exists("/tmp/velmora-not-a-shell"));
}

ReportMail Without(std::string ReportMail::*field) {
  ReportMail mail = MAIL;
  mail.*field = "";
  return mail;
}

INSTANTIATE_TEST_SUITE_P(
    Mails, ReportMailTest,
    ::testing::Values(
        MailCase{"WithAttachment",
                 MAIL,
                 0,
                 true,
                 {"--utf8", "--subject", MAIL.subject, "--body", MAIL.body, "--attach", MAIL.attachment,
                  MAIL.supportAddress}},
        MailCase{"DescriptionAloneHasNoAttachment",
                 Without(&ReportMail::attachment),
                 0,
                 true,
                 {"--utf8", "--subject", MAIL.subject, "--body", MAIL.body, MAIL.supportAddress}},
        MailCase{"NoDescription",
                 Without(&ReportMail::body),
                 0,
                 true,
                 {"--utf8", "--subject", MAIL.subject, "--attach", MAIL.attachment, MAIL.supportAddress}},
        MailCase{"MailProgramFails",
                 MAIL,
                 3,
                 false,
                 {"--utf8", "--subject", MAIL.subject, "--body", MAIL.body, "--attach", MAIL.attachment,
                  MAIL.supportAddress}},
        MailCase{"NoAddressSendsNothing", Without(&ReportMail::supportAddress), 0, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportMail, NoXdgEmailAnywhereIsNotSent) {
  const char* path = getenv("PATH");
  const std::string oldPath = path != nullptr ? path : "";
  test::TempDir empty("nopath");
  setenv("PATH", empty.Path().c_str(), 1);
  EXPECT_FALSE(SendReportMail(MAIL));
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace velmora
