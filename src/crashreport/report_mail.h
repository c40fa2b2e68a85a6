// Handing the report mail to the user's mail program through xdg-email, which opens a compose
// window with the recipient, subject, body and attachment filled in for the user to review.
#pragma once

#include <string>
#include <vector>

namespace velmora {

struct ReportMail {
  std::string supportName;
  std::string supportAddress;
  std::string subject;
  std::string body;
  std::string attachment;  // "" for none
};

// The xdg-email argument vector for `mail` (program name first). Every field is one argument
// of its own, never a shell string, so quotes and spaces in the description stay text.
std::vector<std::string> ReportMailCommand(const ReportMail& mail);

// Starts xdg-email (found along $PATH) and waits for it to hand the mail over. False at once
// when the support address is empty, and when xdg-email cannot be started or reports failure.
bool SendReportMail(const ReportMail& mail);

}  // namespace velmora
