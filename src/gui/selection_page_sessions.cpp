// The selection page's saved scans: the automatic session of every scan with the offer of a
// saved one, "Open scan..." and, on the browser page that follows, "Save scan...".
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <tuple>

#include "app/screens/product_config.h"
#include "app/screens/scan_job.h"
#include "app/source_identity.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "gui/selection_page.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

OfferAnswer AskWithBox(QWidget* parent, SavedScanOffer kind, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(PRODUCT_NAME), text, QMessageBox::NoButton,
                  parent);
  box.setObjectName(QStringLiteral("savedScanOffer"));
  QPushButton* use = nullptr;
  if (kind == SavedScanOffer::Complete) {
    use = box.addButton(T(UiText::UseSavedScan), QMessageBox::AcceptRole);
    use->setObjectName(QStringLiteral("useSavedScan"));
  }
  QPushButton* again = box.addButton(T(UiText::ScanAgain), QMessageBox::DestructiveRole);
  again->setObjectName(QStringLiteral("scanAgain"));
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(use != nullptr ? use : again);
  box.exec();
  if (use != nullptr && box.clickedButton() == use) return OfferAnswer::UseSaved;
  if (box.clickedButton() == again) return OfferAnswer::ScanAgain;
  return OfferAnswer::Cancel;
}

}  // namespace

bool SelectionPage::AttachAutomaticSession(IStorageDev* device, const std::string& sourcePath,
                                           std::shared_ptr<ScanSessionStore>* session) {
  const std::string folder = sessionFolder_.empty() ? AutomaticSessionFolder() : sessionFolder_;
  const AskOffer ask = askOffer_ ? askOffer_ : AskOffer([this](SavedScanOffer kind, const QString& text) {
    return AskWithBox(this, kind, text);
  });
  PreparedScan prepared = PrepareWizardScan(folder, device, sourcePath, WizardScanOptions(), ask);
  if (prepared.cancelled) return false;
  // No folder for the automatic session: the scan runs without one.
  *session = std::move(prepared.session);
  return true;
}

void SelectionPage::RunWithSession(ScanAndBuildRequest request, const std::string& sourcePath,
                                   const std::shared_ptr<ScanSessionStore>& session) {
  request.session = session.get();
  IStorageDev* device = request.device;
  Window()->RunScan(request, [this, device, sourcePath, session](ScanAndBuildResult result) {
    ShowScanResult(std::move(result), device, sourcePath);
    if (auto* page = dynamic_cast<FileBrowserPage*>(Window()->TopPage()); page != nullptr && session)
      AddSaveScanAction(page, session);
  });
}

void SelectionPage::AddSaveScanAction(WizardPage* page, const std::shared_ptr<ScanSessionStore>& session) {
  // First on the tool bar: the filters after the browser's own actions fill a narrow window,
  // and a last action would go into the overflow menu, out of sight.
  auto* save = new QAction(T(UiText::SaveScan), page->ToolBar());
  const QList<QAction*> actions = page->ToolBar()->actions();
  page->ToolBar()->insertAction(actions.isEmpty() ? nullptr : actions.front(), save);
  if (!actions.isEmpty()) page->ToolBar()->insertSeparator(actions.front());
  save->setObjectName(QStringLiteral("saveScan"));
  save->setToolTip(T(UiText::SaveScanTip));
  const std::string from = session->Path();
  connect(save, &QAction::triggered, page, [page, from] {
    QString to = QFileDialog::getSaveFileName(page, T(UiText::SaveScan), QString(), T(UiText::ScanFiles));
    if (to.isEmpty()) return;
    if (!to.endsWith(QStringLiteral(".vscan"))) to += QStringLiteral(".vscan");
    if (const QString problem = SaveScanFile(from, to.toStdString()); !problem.isEmpty())
      WarnText(page, problem);
  });
}

void SelectionPage::ChooseScanFile() {
  const QString path =
      QFileDialog::getOpenFileName(this, T(UiText::OpenScan), QString(), T(UiText::ScanFiles));
  if (!path.isEmpty()) OpenScan(path);
}

bool SelectionPage::OpenScan(const QString& path) {
  SourceIdentity identity;
  std::string error;
  if (!ReadSessionSource(path.toStdString(), &identity, &error)) {
    WarnText(this, T(UiText::CannotOpenScan).arg(QString::fromStdString(error)));
    return false;
  }
  // The listed disks (and images) first; else the user names the image file.
  auto listed = [this] {
    std::vector<std::pair<IStorageDev*, std::string>> sources;
    std::vector<ScanAndBuildRequest> requests;
    // Every disk, listed as a row of its own or as its one volume.
    for (size_t d = 0; d < inventory_.Disks().size(); ++d) {
      auto request = inventory_.RequestFor(DeviceRow{DeviceRowKind::Disk, static_cast<int32_t>(d), false});
      if (!request) continue;
      sources.emplace_back(request->device, inventory_.Disks()[d].path);
      requests.push_back(std::move(*request));
    }
    return std::make_pair(std::move(sources), std::move(requests));
  };
  auto [sources, requests] = listed();
  int found = FindSessionSource(identity, sources);
  if (found < 0) {
    QMessageBox::information(this, QString::fromUtf8(PRODUCT_NAME),
                             T(UiText::FindScanSource).arg(identity.sectors));
    const QString image =
        QFileDialog::getOpenFileName(this, T(UiText::OpenDiskImage), QString(), T(UiText::DiskImageFiles));
    if (image.isEmpty() || !AddImage(image)) return false;
    std::tie(sources, requests) = listed();
    found = FindSessionSource(identity, sources);
    if (found < 0) {
      if (sources.empty()) return false;
      // The image chosen is another source: the loader says how.
      const auto& [device, devicePath] = sources.back();
      QString message;
      OpenScanFor(path.toStdString(), device, devicePath, &message);
      WarnText(this, message);
      return false;
    }
  }
  const auto& [device, devicePath] = sources[static_cast<size_t>(found)];
  QString message;
  std::shared_ptr<ScanSessionStore> session = OpenScanFor(path.toStdString(), device, devicePath, &message);
  if (!session) {
    WarnText(this, message);
    return false;
  }
  RunWithSession(std::move(requests[static_cast<size_t>(found)]), devicePath, session);
  return true;
}

}  // namespace velmora::gui
