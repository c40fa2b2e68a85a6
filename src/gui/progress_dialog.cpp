#include "gui/progress_dialog.h"

#include <QEvent>

#include "gui/texts.h"

namespace velmora::gui {

ProgressDialog::ProgressDialog(QWidget* parent, ScanJob* job) : QDialog(parent), job_(job) {
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose, false);
  cancel_ = new QPushButton(T(UiText::Cancel), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  connect(cancel_, &QPushButton::clicked, this, &ProgressDialog::reject);
  clock_.start();
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start();
}

void ProgressDialog::reject() {
  // The dialog closes when the work ends, never on Escape or the close button.
  AskToStop();
}

bool ProgressDialog::AskToStop() {
  if (cancelled_) return true;
  if (workEnded_ || question_ != nullptr) return false;
  const bool yes = AskCancel();
  if (workEnded_) {
    // The work ended while the question was open: there is nothing left to stop, and
    // whoever waits to close this dialog may do so now.
    emit questionClosed();
    return false;
  }
  if (!yes) return false;
  cancelled_ = true;
  cancel_->setEnabled(false);
  setWindowTitle(T(UiText::Cancelling));
  RequestCancel();
  return true;
}

bool ProgressDialog::Ask(const QString& caption, const QString& question) {
  QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  question_ = &box;
  const int answer = box.exec();
  question_ = nullptr;
  return answer == QMessageBox::Yes;
}

void ProgressDialog::WorkEnded() {
  workEnded_ = true;
  if (question_ != nullptr) question_->done(QMessageBox::No);
}

void ProgressDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    // The main window goes to the taskbar instead; restoring it shows this dialog again.
    hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    if (parentWidget()) parentWidget()->window()->showMinimized();
  }
}

}  // namespace velmora::gui
