// "Full Scan": the whole-device scan's progress, counters, elapsed time and time left.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include "app/screens/scan_job.h"
#include "gui/progress_dialog.h"

namespace velmora::gui {

// Follows one ScanJob: SetRange fixes the span and scale, SetProgress measures positions against
// them, and the protected overrides supply the cancel question, the cancel itself and the
// elapsed-time text.
class ScanDialog : public ProgressDialog {
  Q_OBJECT
 public:
  ScanDialog(QWidget* parent, ScanJob* job);

  void SetRange(qint64 first, qint64 last);
  void SetProgress(qint64 position);
  void SetCounters(velmora::ScanCounters counters);
  bool DetailsShown() const { return details_->isVisible(); }

 protected:
  bool AskCancel() override;
  void RequestCancel() override;
  void Tick() override;

 private:
  void ToggleDetails();

  QProgressBar* bar_;
  QLabel* elapsed_;
  QLabel* left_;
  QLabel* identified_;
  QLabel* total_;
  QWidget* details_;
  QLabel* fatBoot_;
  QLabel* fatFolders_;
  QLabel* ntfsBoot_;
  QLabel* ntfsRecords_;
  qint64 first_ = 0;
  qint64 range_ = 0;
  // Positions per bar step. SetProgress divides by it, so it must not be 0.
  qint64 unit_ = 1;
  qint64 position_ = 0;
  QElapsedTimer estimateClock_;
};

}  // namespace velmora::gui
