// "Building directory tree": the step the tree build is at, its progress and elapsed time.
#pragma once

#include <QLabel>
#include <QProgressBar>

#include "gui/progress_dialog.h"

namespace velmora::gui {

class BuildDialog : public ProgressDialog {
  Q_OBJECT
 public:
  BuildDialog(QWidget* parent, ScanJob* job);

  void BeginStep(const QString& text, int total);
  void SetPosition(int position);

 protected:
  bool AskCancel() override;
  void RequestCancel() override;
  void Tick() override;

 private:
  QLabel* step_;
  QProgressBar* bar_;
  QLabel* elapsed_;
};

}  // namespace velmora::gui
