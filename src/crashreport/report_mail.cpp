#include "crashreport/report_mail.h"

#include "platform/child_process.h"

namespace velmora {
namespace {

// xdg-email returns once the mail program has the message; a mail program that keeps it
// longer (it may run in the foreground) has the mail by then, which counts as handed over.
constexpr int HAND_OVER_WAIT_MS = 30000;

}  // namespace

std::vector<std::string> ReportMailCommand(const ReportMail& mail) {
  // mailto: addresses carry no display name, so the support contact's name is not passed.
  std::vector<std::string> command = {"xdg-email", "--utf8", "--subject", mail.subject};
  if (!mail.body.empty()) {
    command.push_back("--body");
    command.push_back(mail.body);
  }
  if (!mail.attachment.empty()) {
    command.push_back("--attach");
    command.push_back(mail.attachment);
  }
  command.push_back(mail.supportAddress);
  return command;
}

bool SendReportMail(const ReportMail& mail) {
  if (mail.supportAddress.empty()) return false;
  platform::ChildProcess xdgEmail;
  if (!xdgEmail.Start(ReportMailCommand(mail), true)) return false;
  switch (xdgEmail.Wait(HAND_OVER_WAIT_MS)) {
    case platform::ChildProcess::State::Running:
      return true;
    case platform::ChildProcess::State::Exited:
      return xdgEmail.Code() == 0;
    default:
      return false;
  }
}

}  // namespace velmora
