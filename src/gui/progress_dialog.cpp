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
  if (cancelled_ || !AskCancel()) return;
  cancelled_ = true;
  cancel_->setEnabled(false);
  setWindowTitle(T(UiText::Cancelling));
  RequestCancel();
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
