// The crash reporter's window: what happened, a description field, the report's contents,
// "Start the wizard again", and "Send Error Report" (or, with no address to mail to, "Save
// Error Report") / "Don't Send".
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "crashreport/report_sender.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmora::gui {

struct ReportWindowSetup {
  std::string folder;       // the state folder with the crash files; "" when there is none
  std::string programName;  // names the archive
  MailSender send = SendReportMail;
  // Where reports are mailed (the profile's "SupportEmail"); empty: nowhere, and the window
  // offers to save the archive instead.
  std::string supportAddress;
};

class ReportWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ReportWindow(ReportWindowSetup setup, QWidget* parent = nullptr);

  std::vector<ReportFileEntry>& Entries() { return entries_; }
  QPlainTextEdit* Description() const { return description_; }
  QPushButton* SendButton() const { return send_; }
  QPushButton* DontSendButton() const { return dontSend_; }
  QLabel* Notice() const { return notice_; }
  // "Start the wizard again", on by default: the reporter's exit status asks the supervisor.
  QCheckBox* StartAgainBox() const { return startAgain_; }
  // "Click Here.": the contents window, when there are files to show.
  void ShowContents();

 private:
  void Send();
  // No address: the archive is offered to be saved where the user likes, and its path goes
  // to the clipboard.
  void OfferToSave(const std::string& archive);

  ReportWindowSetup setup_;
  std::vector<ReportFileEntry> entries_;
  QPlainTextEdit* description_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* dontSend_ = nullptr;
  QLabel* notice_ = nullptr;
  QCheckBox* startAgain_ = nullptr;
};

// The "-report" process's window, shown until it closes. Its exit status is
// REPORTER_RESTART_STATUS when the user asked for the wizard again, else 0.
int ShowErrorReport(int argc, char** argv);

}  // namespace velmora::gui
