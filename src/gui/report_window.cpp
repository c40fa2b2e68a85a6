/*
 * Shows the crash report window, sends or saves the report, and turns the user's wish to start
 * again into the process's exit status. The list of files is read once, when the window is built;
 * the contents dialog then edits the send flags in that same list, and Send() copies it into the
 * report. Without a support address the same steps run with a mailer that does nothing, and the
 * user is offered the archive to save instead. The outcome of sending decides whether the window
 * closes or stays for another try.
 */
#include "gui/report_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/screens/language_loader.h"
#include "app/screens/product_config.h"
#include "app/screens/report_settings.h"
#include "app/screens/supervisor.h"
#include "app/screens/ui_text.h"
#include "gui/report_contents_dialog.h"
#include "gui/screen_fit.h"
#include "platform/child_process.h"

namespace velmora::gui {
namespace {

// The description the user may type is bounded, as the mail body it becomes.
constexpr int MAX_DESCRIPTION_CHARS = 131072;

QString Q(UiText id) { return QString::fromStdString(Text(id)); }

// Wraps the text, so that a long sentence grows downwards instead of forcing the window wider.
QLabel* Paragraph(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

ReportWindow::ReportWindow(ReportWindowSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
  // Read from setup_, since the parameter has been moved from by now. With no folder the list
  // stays empty, which the notice, ShowContents() and Send() must cope with.
  if (!setup_.folder.empty()) entries_ = ListReportFiles(setup_.folder);
  const QString product = QString::fromUtf8(PRODUCT_NAME);
  setWindowTitle(product);
  auto* layout = new QVBoxLayout(this);

  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
  header->addWidget(icon, 0, Qt::AlignTop);
  auto* headline = Paragraph(Q(UiText::ReportHeader).arg(product), this);
  QFont bold = headline->font();
  bold.setBold(true);
  headline->setFont(bold);
  header->addWidget(headline, 1);
  layout->addLayout(header);

  layout->addWidget(Paragraph(Q(UiText::ReportWorkLost), this));
  auto* tellUs = Paragraph(Q(UiText::ReportTellUs), this);
  tellUs->setFont(bold);
  layout->addWidget(tellUs);
  layout->addWidget(Paragraph(Q(UiText::ReportCreated), this));
  layout->addWidget(Paragraph(Q(UiText::ReportDiagnose), this));
  layout->addWidget(Paragraph(Q(UiText::ReportDescribe), this));
  description_ = new QPlainTextEdit(this);
  description_->setObjectName(QStringLiteral("reportDescription"));
  // The document counts its closing paragraph separator as a character, hence the 1 taken off: an
  // empty box counts 1 and holds 0.
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    // Text pasted beyond the limit is cut back.
    if (description_->document()->characterCount() - 1 <= MAX_DESCRIPTION_CHARS) return;
    // This emits textChanged again from inside the handler. The nested call finds the text within
    // the limit and returns, so the recursion ends there.
    description_->setPlainText(description_->toPlainText().left(MAX_DESCRIPTION_CHARS));
    // Replacing the text puts the cursor at the start; it goes back to the end, where the text was
    // cut.
    description_->moveCursor(QTextCursor::End);
  });
  layout->addWidget(description_, 1);

  // A report without its dump still helps; say so, so nobody waits for a file that never came.
  const bool hasDump = std::any_of(entries_.begin(), entries_.end(),
                                   [](const ReportFileEntry& e) { return e.kind == ReportFileKind::Dump; });
  notice_ = Paragraph(QString(), this);
  notice_->setObjectName(QStringLiteral("reportNotice"));
  // Tested from the widest cause to the narrowest. Without a folder there are no entries, and
  // without entries there is no dump, so any other order would name a consequence instead of the
  // cause.
  if (setup_.folder.empty()) {
    notice_->setText(Q(UiText::ReportNoStateFolder));
  } else if (entries_.empty()) {
    notice_->setText(Q(UiText::ReportNoFiles));
  } else if (!hasDump) {
    notice_->setText(Q(UiText::ReportNoDump));
  }
  // An empty label would still take up room in the layout.
  notice_->setVisible(!notice_->text().isEmpty());
  layout->addWidget(notice_);

  // The link's target is a mere placeholder: the label reports the click through linkActivated and
  // opens nothing by itself.
  auto* contents = new QLabel(Q(UiText::ReportSeeContents) + QStringLiteral(" <a href=\"#contents\">") +
                                  Q(UiText::ReportClickHere) + QStringLiteral("</a>"),
                              this);
  contents->setObjectName(QStringLiteral("reportContentsLink"));
  contents->setTextFormat(Qt::RichText);
  connect(contents, &QLabel::linkActivated, this, [this] { ShowContents(); });
  layout->addWidget(contents);

  startAgain_ = new QCheckBox(Q(UiText::ReportStartAgain), this);
  startAgain_->setObjectName(QStringLiteral("startAgain"));
  // Starting again is the default, and it holds however the window is closed.
  startAgain_->setChecked(true);
  layout->addWidget(startAgain_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Without an address the button offers to save, which is what Send() then does.
  send_ = new QPushButton(Q(setup_.supportAddress.empty() ? UiText::ReportSave : UiText::ReportSend), this);
  dontSend_ = new QPushButton(Q(UiText::ReportDontSend), this);
  send_->setDefault(true);
  buttons->addWidget(send_);
  buttons->addWidget(dontSend_);
  layout->addLayout(buttons);
  connect(send_, &QPushButton::clicked, this, &ReportWindow::Send);
  connect(dontSend_, &QPushButton::clicked, this, &QDialog::reject);
  FitToScreen(this, QSize(520, 480));
}

// The dialog works on entries_ itself, so the choices made there last until Send() and show again
// when the list is reopened. exec() returns after the dialog has ended, so the reference it holds
// stays valid throughout.
void ReportWindow::ShowContents() {
  if (entries_.empty()) return;
  ReportContentsDialog dialog(entries_, this);
  dialog.exec();
}

// Builds the report from the window's present state and acts on the outcome. A case that returns
// leaves the window open with the description and choices intact; a case that breaks goes on to
// accept() and closes it.
void ReportWindow::Send() {
  const QString product = QString::fromUtf8(PRODUCT_NAME);
  ErrorReport report;
  report.folder = setup_.folder;
  report.programName = setup_.programName;
  report.subject = Q(UiText::ReportSubject).arg(product).toStdString();
  report.description = description_->toPlainText().toStdString();
  report.supportName = SUPPORT_EMAIL_NAME;
  report.supportAddress = setup_.supportAddress;
  report.entries = entries_;
  // Keeps the user from pressing the button again or changing the report while the call runs.
  setEnabled(false);
  // With no address there is no one to mail: the archive is only made.
  const SendResult result = report.supportAddress.empty()
                                ? SendErrorReport(report, [](const ReportMail&) { return false; })
                                : SendErrorReport(report, setup_.send);
  setEnabled(true);
  activateWindow();
  switch (result.outcome) {
    // The window stays, so the user can choose differently and try again.
    case SendOutcome::NothingToSend:
      QMessageBox::warning(this, product, Q(UiText::ReportNothingChosen));
      return;
    case SendOutcome::ArchiveFailed:
      QMessageBox::warning(this, product,
                           Q(UiText::ReportArchiveFailed).arg(QString::fromStdString(result.path)));
      return;
    case SendOutcome::NotSent:
      // Two situations end in this outcome: there was no address, so mailing was never meant, or
      // the mail did not go out. The first leads to saving, the second to a warning that gives
      // both the archive's path and the address.
      if (report.supportAddress.empty()) {
        OfferToSave(result.path);
        break;
      }
      QMessageBox::warning(
          this, product,
          Q(UiText::ReportNotSent)
              .arg(QString::fromStdString(result.path), QString::fromStdString(report.supportAddress)));
      break;
    case SendOutcome::Sent:
      break;
  }
  accept();
}

void ReportWindow::OfferToSave(const std::string& archive) {
  // Starts as the archive's own path and changes to the chosen one after the copy has succeeded.
  // Cancelling the file dialog therefore keeps the first path for the message below.
  QString saved = QString::fromStdString(archive);
  if (!archive.empty()) {
    const QString name = QFileInfo(saved).fileName();
    const QString chosen =
        QFileDialog::getSaveFileName(this, Q(UiText::ReportSaveCaption), QDir::home().filePath(name));
    // A copy that cannot be made leaves the archive where it was made, and that is said.
    if (!chosen.isEmpty() && (QFile::exists(chosen) ? QFile::remove(chosen) : true) &&
        QFile::copy(saved, chosen))
      saved = chosen;
  }
  // The description alone makes no archive: there is nothing to point at then.
  if (saved.isEmpty()) return;
  // Set before the message appears, so the path can be pasted elsewhere while the message is still
  // open.
  QGuiApplication::clipboard()->setText(saved);
  QMessageBox::information(this, QString::fromUtf8(PRODUCT_NAME), Q(UiText::ReportSaved).arg(saved));
}

// Runs the reporter process from start to exit status. The application object must come first, as
// no widget can be created without it.
int ShowErrorReport(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(PRODUCT_NAME));
  const std::string self = platform::SelfExecutable();
  ReportWindowSetup setup;
  setup.folder = platform::StateFolder();
  // The file name after the last slash: in "/opt/app/velmora-gui" the slash is at 8, so the name
  // starts at 9. With no slash, npos + 1 wraps to 0 and the whole string is kept.
  setup.programName = self.substr(self.find_last_of('/') + 1);
  setup.supportAddress = ReadSupportAddress(ProfileSettings());
  ReportWindow window(setup);
  window.exec();
  // The result of exec() is not looked at: the check box alone decides, whether the report was
  // sent, saved or declined.
  return window.StartAgainBox()->isChecked() ? REPORTER_RESTART_STATUS : 0;
}

}  // namespace velmora::gui
