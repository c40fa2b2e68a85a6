// "Send Error Report": pack the chosen files, then hand a mail with the archive (or the
// description alone) to the mail program. What to tell the user is the caller's; this decides.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "crashreport/report_files.h"
#include "crashreport/report_mail.h"

namespace velmora {

struct ErrorReport {
  std::string folder;       // the state folder holding the files and the archive; "" if none
  std::string programName;  // the program's file name, which names the archive
  std::string subject;
  std::string description;  // the user's text, the mail's body
  std::string supportName;
  std::string supportAddress;
  std::vector<ReportFileEntry> entries;
};

enum class SendOutcome {
  NothingToSend,  // no file packed and no description: the window stays
  ArchiveFailed,  // the archive could not be written (`path` names it): the window stays
  Sent,           // the mail program has the mail
  NotSent,        // the mail could not be handed over; `path` is the archive to send by hand
};

struct SendResult {
  SendOutcome outcome = SendOutcome::NothingToSend;
  std::string path;
};

using MailSender = std::function<bool(const ReportMail&)>;

// `send` stands in for SendReportMail in tests.
SendResult SendErrorReport(const ErrorReport& report, const MailSender& send = SendReportMail);

}  // namespace velmora
