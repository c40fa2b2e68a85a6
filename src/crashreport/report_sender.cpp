#include "crashreport/report_sender.h"

#include <algorithm>

#include "crashreport/report_archive.h"

namespace velmora {

SendResult SendErrorReport(const ErrorReport& report, const MailSender& send) {
  const bool anyChosen = std::any_of(report.entries.begin(), report.entries.end(),
                                     [](const ReportFileEntry& e) { return e.send; });
  PackResult packed;
  std::string archive;
  if (anyChosen) {
    // Without a state folder there is nowhere to put the archive.
    if (report.folder.empty()) return {SendOutcome::ArchiveFailed, "$XDG_STATE_HOME/velmora"};
    archive = ReportArchivePath(report.folder, report.programName);
    packed = PackReportFiles(report.entries, archive);
    if (packed.failed) return {SendOutcome::ArchiveFailed, packed.failedPath};
  }
  if (packed.packed == 0 && report.description.empty()) return {SendOutcome::NothingToSend, {}};
  ReportMail mail;
  mail.supportName = report.supportName;
  mail.supportAddress = report.supportAddress;
  mail.subject = report.subject;
  mail.body = report.description;
  if (packed.packed > 0) mail.attachment = archive;
  bool sent = false;
  try {
    sent = send(mail);
  } catch (...) {
    // Whatever goes wrong on the way to the mail program counts as not sent.
    sent = false;
  }
  return {sent ? SendOutcome::Sent : SendOutcome::NotSent, mail.attachment};
}

}  // namespace velmora
