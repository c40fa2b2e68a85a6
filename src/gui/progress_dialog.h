// What the scan and build dialogs share: modal over the main window, a one-second clock,
// minimising that hides the dialog and minimises the main window instead, and a Cancel
// that asks first (Escape and the close button go through the same question).
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

namespace velmora {
class ScanJob;
}

namespace velmora::gui {

class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  ProgressDialog(QWidget* parent, ScanJob* job);

  void reject() override;
  QPushButton* CancelButton() const { return cancel_; }
  bool Cancelled() const { return cancelled_; }

 protected:
  // Asks the dialog's question; true when the user said Yes.
  virtual bool AskCancel() = 0;
  virtual void RequestCancel() = 0;
  virtual void Tick() = 0;
  void changeEvent(QEvent* event) override;

  ScanJob* job_;
  QElapsedTimer clock_;
  QPushButton* cancel_;

 private:
  QTimer timer_;
  bool cancelled_ = false;
};

}  // namespace velmora::gui
