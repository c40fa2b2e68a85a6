/*
 * Shows how far a tree build has come, with a step label, a bar and a clock above the cancel
 * button. BeginStep resets all three for a new step, SetPosition moves the bar within it, and Tick
 * redraws the clock. Cancelling is confirmed by AskCancel and passed to the job by RequestCancel.
 */
#include "gui/build_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/screens/progress_text.h"
#include "app/screens/scan_job.h"
#include "gui/texts.h"

namespace velmora::gui {

BuildDialog::BuildDialog(QWidget* parent, ScanJob* job) : ProgressDialog(parent, job) {
  setObjectName(QStringLiteral("buildDialog"));
  setWindowTitle(T(UiText::BuildCaption));
  auto* layout = new QVBoxLayout(this);
  step_ = new QLabel(this);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 0);
  elapsed_ = new QLabel(QStringLiteral("00:00:00"), this);
  layout->addWidget(step_);
  layout->addWidget(bar_);
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(elapsed_);
  bottom->addStretch(1);
  bottom->addWidget(cancel_);
  layout->addLayout(bottom);
  resize(420, sizeHint().height());
}

void BuildDialog::BeginStep(const QString& text, int total) {
  step_->setText(text);
  // A range of 0 to 0 makes Qt draw a busy bar, used when the total is unknown.
  bar_->setRange(0, total > 0 ? total : 0);
  bar_->setValue(0);
  clock_.restart();
  Tick();
}

// QProgressBar ignores a value outside its range, so a position past the total is cut to it.
void BuildDialog::SetPosition(int position) { bar_->setValue(std::min(position, bar_->maximum())); }

void BuildDialog::Tick() { elapsed_->setText(QString::fromStdString(FormatClock(clock_.elapsed()))); }

bool BuildDialog::AskCancel() { return Ask(T(UiText::BuildCaption), T(UiText::AbortBuilding)); }

void BuildDialog::RequestCancel() { job_->CancelBuild(); }

}  // namespace velmora::gui
