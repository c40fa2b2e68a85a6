// The main window: the stack of wizard pages, and the run of a scan from the selection page
// through its progress dialogs to the result.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStackedWidget>
#include <functional>

#include "app/scan_and_build_flow.h"

namespace velmora {
class ScanJob;
}

namespace velmora::gui {

class BuildDialog;
class ScanDialog;
class SelectionPage;
class WizardPage;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow();
  ~MainWindow() override;

  // Hides the current page and shows `page` on top.
  void PushPage(WizardPage* page);
  // Removes and destroys the top page and shows the one below.
  void PopPage();
  void ReturnToFirstPage();
  WizardPage* TopPage() const;
  int PageCount() const { return stack_->count(); }

  // Replaces the selection page with a new one in the current language (after the language
  // changed), carrying over "Show Local Drives".
  void RebuildSelectionPage(bool showLocal);

  // Runs the scan-and-build flow for `request` with its progress dialogs; `done` gets the
  // result unless the tree build was cancelled. The request's device must live until then.
  void RunScan(const ScanAndBuildRequest& request, std::function<void(ScanAndBuildResult)> done);
  bool ScanRunning() const { return job_ != nullptr; }

  // The progress dialog on screen, if any (tests and minimising use it).
  QDialog* ProgressDialog() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FinishScan();

  QStackedWidget* stack_;
  ScanJob* job_ = nullptr;
  QPointer<ScanDialog> scanDialog_;
  QPointer<BuildDialog> buildDialog_;
  std::function<void(ScanAndBuildResult)> done_;
  // The user closed the window during the scan and agreed to stop it.
  bool closeAfterScan_ = false;
};

}  // namespace velmora::gui
