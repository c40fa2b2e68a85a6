#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>

#include "app/screens/product_config.h"
#include "app/screens/scan_job.h"
#include "gui/build_dialog.h"
#include "gui/scan_dialog.h"
#include "gui/screen_fit.h"
#include "gui/selection_page.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

// The window's ProgressDialog() hides the class's name inside its members.
using StepDialog = ProgressDialog;

}  // namespace

MainWindow::MainWindow() {
  setObjectName(QStringLiteral("OstrelWnd"));
  setWindowTitle(QString::fromStdString(GetWindowTitle()));
  FitToScreen(this, QSize(800, 600), QSize(610, 480));
  stack_ = new QStackedWidget(this);
  setCentralWidget(stack_);
  PushPage(new SelectionPage(this, false));
}

MainWindow::~MainWindow() {
  // The worker must end before the pages (and the devices it reads) go away.
  delete job_;
  job_ = nullptr;
}

void MainWindow::PushPage(WizardPage* page) {
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
}

// The first page is never popped. With three pages, index 1 is shown and then the page at index 2
// is removed. removeWidget does not destroy the page, so it is deleted here, and callers must not
// use it afterwards.
void MainWindow::PopPage() {
  if (stack_->count() <= 1) return;
  QWidget* top = stack_->widget(stack_->count() - 1);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  stack_->setCurrentIndex(stack_->count() - 2);
  stack_->removeWidget(top);
  delete top;
  QGuiApplication::restoreOverrideCursor();
}

void MainWindow::ReturnToFirstPage() {
  while (stack_->count() > 1) PopPage();
}

// The cast relies on PushPage and RebuildSelectionPage putting nothing but wizard pages in the
// stack.
WizardPage* MainWindow::TopPage() const {
  return stack_->count() ? static_cast<WizardPage*>(stack_->widget(stack_->count() - 1)) : nullptr;
}

// The new page goes in at index 0, which moves the old one to index 1 until it is removed.
// deleteLater lets a handler of the old page that led here finish first.
void MainWindow::RebuildSelectionPage(bool showLocal) {
  setWindowTitle(QString::fromStdString(GetWindowTitle()));
  auto* page = new SelectionPage(this, showLocal);
  QWidget* old = stack_->widget(0);
  stack_->insertWidget(0, page);
  stack_->setCurrentWidget(page);
  stack_->removeWidget(old);
  old->deleteLater();
}

void MainWindow::RunScan(const ScanAndBuildRequest& request, std::function<void(ScanAndBuildResult)> done) {
  if (job_ != nullptr) return;
  done_ = std::move(done);
  job_ = new ScanJob(request);
  scanDialog_ = new ScanDialog(this, job_);
  // The signals come from the worker thread: Qt queues them to this thread.
  connect(job_, &ScanJob::scanRange, scanDialog_, &ScanDialog::SetRange);
  connect(job_, &ScanJob::scanProgress, scanDialog_, &ScanDialog::SetProgress);
  connect(job_, &ScanJob::countersChanged, scanDialog_, &ScanDialog::SetCounters);
  connect(job_, &ScanJob::buildStarted, this, [this] {
    // The scan is over: a "stop searching?" still open has nothing left to stop.
    if (scanDialog_) {
      scanDialog_->WorkEnded();
      scanDialog_->done(QDialog::Accepted);
    }
    // The window is to close: no tree is wanted.
    if (closeAfterScan_) job_->CancelBuild();
    if (buildDialog_) return;
    buildDialog_ = new BuildDialog(this, job_);
    connect(job_, &ScanJob::buildStep, buildDialog_, &BuildDialog::BeginStep);
    connect(job_, &ScanJob::buildPosition, buildDialog_, &BuildDialog::SetPosition);
    buildDialog_->open();
  });
  connect(job_, &ScanJob::finished, this, &MainWindow::FinishScan);
  scanDialog_->open();
  job_->Start();
}

void MainWindow::FinishScan() {
  if (job_ == nullptr) return;
  // A question open over a dialog runs its own event loop inside that dialog: the dialog
  // may go only after the question has. Close it unanswered and finish when it is gone.
  for (StepDialog* dialog :
       {static_cast<StepDialog*>(scanDialog_.data()), static_cast<StepDialog*>(buildDialog_.data())}) {
    if (dialog == nullptr) continue;
    dialog->WorkEnded();
    if (dialog->QuestionOpen()) {
      connect(dialog, &StepDialog::questionClosed, this, &MainWindow::FinishScan, Qt::SingleShotConnection);
      return;
    }
  }
  ScanAndBuildResult result = job_->TakeResult();
  job_->deleteLater();
  job_ = nullptr;
  for (QDialog* dialog :
       {static_cast<QDialog*>(scanDialog_.data()), static_cast<QDialog*>(buildDialog_.data())}) {
    if (dialog == nullptr) continue;
    dialog->done(QDialog::Accepted);
    dialog->deleteLater();
  }
  setEnabled(true);
  activateWindow();
  raise();
  auto done = std::move(done_);
  done_ = nullptr;
  if (closeAfterScan_) {
    // The user chose to stop and close: the window goes, the result with it.
    close();
    return;
  }
  // A cancelled tree build discards everything and stays where it was.
  if (result.buildCancelled || !result.root) return;
  if (done) done(std::move(result));
}

// The build dialog comes first because the finished scan dialog is only closed, not destroyed,
// until FinishScan.
QDialog* MainWindow::ProgressDialog() const {
  if (buildDialog_) return buildDialog_;
  return scanDialog_;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (job_ != nullptr) {
    // Closing during a scan asks to stop it (the dialog's own question); the window closes
    // once the worker has stopped, so no device goes away under it.
    event->ignore();
    StepDialog* dialog = buildDialog_ ? static_cast<StepDialog*>(buildDialog_.data())
                                      : static_cast<StepDialog*>(scanDialog_.data());
    if (closeAfterScan_ || dialog == nullptr) return;
    const bool stopping = dialog->Cancelled()
                              ? AskYesNo(this, QString::fromUtf8(PRODUCT_NAME), UiText::ConfirmLeave)
                              : dialog->AskToStop();
    if (!stopping || job_ == nullptr) return;
    closeAfterScan_ = true;
    job_->CancelScan();
    if (buildDialog_) job_->CancelBuild();
    return;
  }
  WizardPage* top = TopPage();
  if (!closeAfterScan_ && top != nullptr && stack_->count() > 1 && !top->ConfirmLeave()) {
    event->ignore();
    return;
  }
  event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || isMinimized()) return;
  // Restoring the window brings back the progress dialog that minimising hid.
  if (QDialog* dialog = ProgressDialog(); dialog != nullptr && dialog->isHidden()) dialog->open();
}

}  // namespace velmora::gui
