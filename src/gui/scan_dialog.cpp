/*
 * Shows the progress of a running scan: a bar with elapsed and remaining time, file counts, and a
 * panel of FAT and NTFS counts that can be folded away. SetRange fixes the origin and scale that
 * SetProgress then uses, so it has to come first for each range. Two clocks are in play: one feeds
 * the elapsed time, the other is restarted with each range and feeds only the estimate.
 */
#include "gui/scan_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/screens/progress_text.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

// The details grow and shrink the dialog by this much.
constexpr int DETAILS_HEIGHT = 150;

}  // namespace

ScanDialog::ScanDialog(QWidget* parent, ScanJob* job) : ProgressDialog(parent, job) {
  setObjectName(QStringLiteral("scanDialog"));
  setWindowTitle(T(UiText::FullScanCaption));
  auto* layout = new QVBoxLayout(this);
  bar_ = new QProgressBar(this);
  // A range of 0 to 0 makes Qt draw a busy indicator, which stands until SetRange gives real
  // limits.
  bar_->setRange(0, 0);
  layout->addWidget(bar_);

  auto* form = new QFormLayout();
  elapsed_ = new QLabel(QStringLiteral("0:0:0"), this);
  left_ = new QLabel(T(UiText::Calculating), this);
  identified_ = new QLabel(QStringLiteral("0"), this);
  identified_->setObjectName(QStringLiteral("filesIdentified"));
  total_ = new QLabel(QStringLiteral("0"), this);
  total_->setObjectName(QStringLiteral("totalFilesFound"));
  form->addRow(T(UiText::ElapsedTime), elapsed_);
  form->addRow(T(UiText::TimeLeft), left_);
  form->addRow(T(UiText::FilesIdentified), identified_);
  form->addRow(T(UiText::TotalFilesFound), total_);
  layout->addLayout(form);

  details_ = new QWidget(this);
  auto* detailsForm = new QFormLayout(details_);
  fatBoot_ = new QLabel(QStringLiteral("0"), details_);
  fatFolders_ = new QLabel(QStringLiteral("0"), details_);
  ntfsBoot_ = new QLabel(QStringLiteral("0"), details_);
  ntfsRecords_ = new QLabel(QStringLiteral("0"), details_);
  detailsForm->addRow(T(UiText::FatBootRecords), fatBoot_);
  detailsForm->addRow(T(UiText::FatFolders), fatFolders_);
  detailsForm->addRow(T(UiText::NtfsBootRecords), ntfsBoot_);
  detailsForm->addRow(T(UiText::NtfsFileRecords), ntfsRecords_);
  // The labels are children of this panel, so they hide with it. SetCounters fills them even then,
  // and opening the panel shows current numbers.
  details_->setVisible(false);
  layout->addWidget(details_);

  auto* buttons = new QHBoxLayout();
  auto* toggle = new QPushButton(T(UiText::ShowHideDetails), this);
  toggle->setObjectName(QStringLiteral("details"));
  connect(toggle, &QPushButton::clicked, this, &ScanDialog::ToggleDetails);
  buttons->addWidget(toggle);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  resize(420, sizeHint().height());
  estimateClock_.start();
}

// The bar counts in int, so the 64-bit range is divided by unit_. An empty or reversed range
// becomes 0, which turns the bar back into a busy indicator.
void ScanDialog::SetRange(qint64 first, qint64 last) {
  first_ = first;
  range_ = last > first ? last - first : 0;
  unit_ = ProgressUnit(static_cast<uint64_t>(first), static_cast<uint64_t>(last));
  bar_->setRange(0, static_cast<int>(range_ / unit_));
  bar_->setValue(0);
  // Time spent before this range must not count towards its speed, or the time left would come out
  // wrong.
  estimateClock_.restart();
}

// Takes an absolute position: with a range of 1000 to 5000, position 2000 is stored as 1000 out of
// 4000. An estimate of zero or less is shown as still calculating.
void ScanDialog::SetProgress(qint64 position) {
  position_ = position - first_;
  bar_->setValue(static_cast<int>(position_ / unit_));
  const int64_t left = TimeLeftMs(range_, position_, estimateClock_.elapsed());
  left_->setText(left > 0 ? QString::fromStdString(FormatClock(left)) : T(UiText::Calculating));
}

// The values are totals that replace the old text, not increments to add.
void ScanDialog::SetCounters(velmora::ScanCounters counters) {
  identified_->setText(QString::number(counters.filesIdentified));
  total_->setText(QString::number(counters.totalFilesFound));
  fatBoot_->setText(QString::number(counters.fatBootRecords));
  fatFolders_->setText(QString::number(counters.fatFolders));
  ntfsBoot_->setText(QString::number(counters.ntfsBootRecords));
  ntfsRecords_->setText(QString::number(counters.ntfsFileRecords));
}

void ScanDialog::Tick() { elapsed_->setText(QString::fromStdString(FormatClock(clock_.elapsed()))); }

void ScanDialog::ToggleDetails() {
  // isHidden() reads the panel's own state, whereas isVisible() would also be false while the
  // dialog itself is not shown. A height of 300 becomes 450, and 300 again on the next click.
  const bool show = details_->isHidden();
  details_->setVisible(show);
  resize(width(), height() + (show ? DETAILS_HEIGHT : -DETAILS_HEIGHT));
}

// Only returns the user's answer; the job is not told to stop until RequestCancel.
bool ScanDialog::AskCancel() { return Ask(T(UiText::SearchingCaption), T(UiText::StopSearching)); }

void ScanDialog::RequestCancel() { job_->CancelScan(); }

}  // namespace velmora::gui
