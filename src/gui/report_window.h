// The crash reporter's window: what happened, a description field, the report's contents,
// and "Send Error Report" / "Don't Send".
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "crashreport/report_sender.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmora::gui {

struct ReportWindowSetup {
  std::string folder;       // the state folder with the crash files; "" when there is none
  std::string programName;  // names the archive
  MailSender send = SendReportMail;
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
  // "Click Here.": the contents window, when there are files to show.
  void ShowContents();

 private:
  void Send();

  ReportWindowSetup setup_;
  std::vector<ReportFileEntry> entries_;
  QPlainTextEdit* description_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* dontSend_ = nullptr;
  QLabel* notice_ = nullptr;
};

// The "-report" process's window, shown until it closes.
int ShowErrorReport(int argc, char** argv);

}  // namespace velmora::gui
