// What the scan and build dialogs share: modal over the main window, a one-second clock,
// minimising that hides the dialog and minimises the main window instead, and a Cancel
// that asks first (Escape and the close button go through the same question).
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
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
  // Whether the dialog's question is on the screen. While it is, the dialog must not go
  // away: the question's event loop runs inside this dialog's reject().
  bool QuestionOpen() const { return question_ != nullptr; }
  // The work ended by itself. A question still open is closed unanswered (the answer no
  // longer matters), and questionClosed() follows once reject() has left the question.
  void WorkEnded();
  // Asks the question as Cancel does and, on Yes, asks the work to stop. True when the work
  // is stopping (now or already).
  bool AskToStop();

 signals:
  void questionClosed();

 protected:
  // Asks the dialog's question (with Ask); true when the user said Yes.
  virtual bool AskCancel() = 0;
  // Yes and No, No the default, as a box this dialog owns and can close.
  bool Ask(const QString& caption, const QString& question);
  virtual void RequestCancel() = 0;
  virtual void Tick() = 0;
  void changeEvent(QEvent* event) override;

  ScanJob* job_;
  QElapsedTimer clock_;
  QPushButton* cancel_;

 private:
  QTimer timer_;
  bool cancelled_ = false;
  bool workEnded_ = false;
  QPointer<QMessageBox> question_;
};

}  // namespace velmora::gui
