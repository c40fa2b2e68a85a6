/*
 * Runs one save job behind a modal window and keeps its outcome for the caller. The constructor
 * takes over the job, connects its end signal and starts it; from then on a one-second timer makes
 * Refresh read the job's figures into the labels and the bar. Cancelling only asks the job to
 * stop, and the window stays open until the job's end signal brings control to Finish, which
 * stores the outcome and closes the dialog.
 */
#include "gui/saving_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/save_progress_text.h"
#include "app/screens/product_config.h"
#include "app/screens/progress_text.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

constexpr int FILE_NAME_WIDTH = 360;

// Hours are not wrapped into days: 90061 seconds gives "25:01:01".
QString Clock(int64_t seconds) {
  return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                           static_cast<int>((seconds % 3600) / 60), static_cast<int>(seconds % 60));
}

}  // namespace

SavingDialog::SavingDialog(QWidget* parent, SaveJob* job, bool singleFile)
    : QDialog(parent), job_(job), single_(singleFile) {
  setObjectName(singleFile ? QStringLiteral("recoveringDialog") : QStringLiteral("savingDialog"));
  setWindowTitle(T(singleFile ? UiText::RecoveringCaption : UiText::SavingCaption));
  setWindowModality(Qt::WindowModal);
  // The dialog owns the job from here on. The destructor still deletes it explicitly, which also
  // takes it off the child list, so it is not deleted twice.
  job_->setParent(this);
  auto* layout = new QVBoxLayout(this);
  file_ = new QLabel(this);
  file_->setObjectName(QStringLiteral("currentFile"));
  file_->setMinimumWidth(FILE_NAME_WIDTH);
  bar_ = new QProgressBar(this);
  cancel_ = new QPushButton(T(singleFile ? UiText::Abort : UiText::Cancel), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  // This form creates no time or size labels. They stay null, so Refresh has to return before it
  // reaches them.
  if (singleFile) {
    bar_->setRange(0, 100);
    layout->addWidget(file_);
  } else {
    auto* form = new QFormLayout();
    const QString zero = QStringLiteral("00:00:00");
    timeLeft_ = new QLabel(zero, this);
    elapsed_ = new QLabel(zero, this);
    saved_ = new QLabel(this);
    saved_->setObjectName(QStringLiteral("savedSize"));
    total_ = new QLabel(this);
    form->addRow(T(UiText::SavingTimeLeft), timeLeft_);
    form->addRow(T(UiText::SavingElapsed), elapsed_);
    form->addRow(T(UiText::SavedSize), saved_);
    form->addRow(T(UiText::TotalSize), total_);
    form->addRow(T(UiText::SavingFileName), file_);
    layout->addLayout(form);
  }
  layout->addWidget(bar_);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  bottom->addWidget(cancel_);
  layout->addLayout(bottom);
  connect(cancel_, &QPushButton::clicked, this, &SavingDialog::reject);
  // Queued: the signal comes from the writer's thread.
  connect(job_, &SaveJob::finished, this, &SavingDialog::Finish, Qt::QueuedConnection);
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &SavingDialog::Refresh);
  clock_.start();
  timer_.start();
  // Started only after the signal is connected, so that even a very short run cannot end
  // unnoticed. The Refresh that follows fills the window without waiting for the first tick.
  job_->Start();
  Refresh();
}

SavingDialog::~SavingDialog() {
  // The writer must stop before the tree and the device it reads go away.
  delete job_;
}

void SavingDialog::Refresh() {
  const SaveFigures figures = job_->Snapshot();
  const QFontMetrics metrics(file_->font());
  file_->setText(metrics.elidedText(figures.currentFile, Qt::ElideMiddle, file_->width()));
  if (single_) {
    // Whole percent, with the saved bytes capped at the total: 50 of 200 bytes gives 25. A total
    // of zero gives 0 instead of a division by zero.
    bar_->setValue(figures.totalBytes == 0
                       ? 0
                       : static_cast<int>(std::min<uint64_t>(figures.savedBytes, figures.totalBytes) * 100 /
                                          figures.totalBytes));
    return;
  }
  bar_->setRange(0, SaveBarMaximum(figures.totalBytes));
  bar_->setValue(SaveBarPosition(figures.savedBytes, figures.totalBytes));
  const int64_t elapsedMs = clock_.elapsed();
  elapsed_->setText(QString::fromStdString(FormatClock(elapsedMs)));
  const std::optional<int64_t> left = SaveSecondsLeft(figures.totalBytes, figures.savedBytes, elapsedMs);
  timeLeft_->setText(left ? Clock(*left) : T(UiText::Calculating));
  saved_->setText(QString::fromStdString(FormatSavedSize(figures.savedBytes)));
  total_->setText(QString::fromStdString(FormatSavedSize(figures.totalBytes)));
}

// Doesn't call QDialog::reject, so the dialog stays open after a cancel. Repeated requests are
// ignored while the question is open, once a cancel is pending, or after the end.
void SavingDialog::reject() {
  // The window ends with the run, never on Escape or the close button alone.
  if (job_->CancelRequested() || finished_ || question_ != nullptr) return;
  if (!single_) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(PRODUCT_NAME), T(UiText::QuitSaving),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    // exec() runs a nested event loop in which Finish can arrive; this pointer lets it close the
    // box.
    question_ = &box;
    const int answer = box.exec();
    question_ = nullptr;
    // A save that ended while the question was open has nothing left to stop.
    if (answer != QMessageBox::Yes || finished_) return;
  }
  job_->Cancel();
  cancel_->setEnabled(false);
  setWindowTitle(T(single_ ? UiText::AbortingCaption : UiText::StoppingSave));
}

void SavingDialog::Finish() {
  finished_ = true;
  if (question_ != nullptr) question_->done(QMessageBox::No);
  timer_.stop();
  outcome_ = job_->TakeOutcome();
  Refresh();
  // An empty file has a total of zero, which Refresh draws as 0 percent even though it was saved.
  if (single_ && outcome_.singleSaved) bar_->setValue(100);
  done(outcome_.cancelled ? QDialog::Rejected : QDialog::Accepted);
}

}  // namespace velmora::gui
