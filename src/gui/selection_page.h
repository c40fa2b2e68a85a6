// The first page: the machine's cards and disks with their volumes, "Open Disk Image...",
// and the start of a scan by Next or a double click.
#pragma once

#include <QAction>
#include <QLabel>
#include <QStackedWidget>
#include <QTreeView>
#include <functional>
#include <memory>

#include "app/screens/device_inventory.h"
#include "app/screens/device_list_model.h"
#include "app/screens/privileged_restart.h"
#include "app/screens/wizard_scan_session.h"
#include "gui/wizard_page.h"

namespace velmora::gui {

class SelectionPage : public WizardPage {
  Q_OBJECT
 public:
  SelectionPage(MainWindow* window, bool showLocal);
  ~SelectionPage() override;

  bool ShowsLocal() const { return showLocal_->isChecked(); }
  QTreeView* List() const { return list_; }
  DeviceListModel* Model() const { return model_; }

  // Lists the image file at `path` as a device of its own and selects its row (the "Open
  // Disk Image..." button after its file dialog). False when it cannot be opened (the
  // message has been shown).
  bool AddImage(const QString& path);
  // The result of a scan this page started: "No files found", or the browser page.
  void ShowScanResult(ScanAndBuildResult result, IStorageDev* device, const std::string& sourcePath);
  // Selects the row of `choice` (a worker restarted with the right to read devices comes back
  // to it); an image file not listed yet is added. False when no row matches.
  bool SelectDevice(const DeviceChoice& choice);
  // How the page restarts the worker with the right to read devices (tests put a stand-in).
  void SetRestart(std::function<RestartResult(const DeviceChoice&)> restart) {
    restart_ = std::move(restart);
  }
  // "Open scan...": the session file at `path` with its source, found among the listed ones
  // or asked for as an image file; the browser shows its tree without a scan. False when it
  // cannot be used (the message has been shown).
  bool OpenScan(const QString& path);
  // Where the automatic sessions are kept, and how the offer of a saved scan is asked (tests
  // put stand-ins; empty folder: from the environment).
  void SetSessionFolder(std::string folder) { sessionFolder_ = std::move(folder); }
  void SetAskOffer(AskOffer ask) { askOffer_ = std::move(ask); }

 protected:
  void OnNext() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh();
  void SetModel(bool showLocal);
  void StartRow(const QModelIndex& index, bool prune);
  void ShowLanguageMenu();
  void OpenImage();
  void AskForRight(size_t row);
  void ChooseScanFile();
  // The session of the scan about to run in `request` (the automatic one after the offer);
  // false when the user cancelled.
  bool AttachAutomaticSession(IStorageDev* device, const std::string& sourcePath,
                              std::shared_ptr<ScanSessionStore>* session);
  void AddSaveScanAction(WizardPage* page, const std::shared_ptr<ScanSessionStore>& session);
  void RunWithSession(ScanAndBuildRequest request, const std::string& sourcePath,
                      const std::shared_ptr<ScanSessionStore>& session);

  DeviceInventory inventory_;
  DeviceListModel* model_ = nullptr;
  QTreeView* list_;
  QLabel* empty_;
  QStackedWidget* listOrEmpty_;
  QAction* showLocal_;
  std::function<RestartResult(const DeviceChoice&)> restart_;
  std::string sessionFolder_;
  AskOffer askOffer_;
};

}  // namespace velmora::gui
