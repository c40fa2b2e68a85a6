// The saving window: a save run's sizes, times and current file on a one-second clock,
// and a Cancel that asks first. It ends when the run ends: Accepted when it completed,
// Rejected when it was cancelled. The single-file form ("Recovering...") shows the bar in
// percent and an Abort button.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/screens/save_job.h"

namespace velmora::gui {

class SavingDialog : public QDialog {
  Q_OBJECT
 public:
  // Takes `job` (unstarted) and starts it.
  SavingDialog(QWidget* parent, SaveJob* job, bool singleFile);
  ~SavingDialog() override;

  void reject() override;
  // After the dialog ended.
  const SaveOutcome& Outcome() const { return outcome_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  void Refresh();
  void Finish();

  SaveJob* job_;
  bool single_;
  SaveOutcome outcome_;
  QElapsedTimer clock_;
  QTimer timer_;
  QLabel* timeLeft_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QLabel* saved_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* file_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  // "Quit Saving?" while it is on the screen; closed unanswered when the save ends.
  QPointer<QMessageBox> question_;
  bool finished_ = false;
};

}  // namespace velmora::gui
