#include "gui/selection_page.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>
#include <vector>

#include "app/screens/language_loader.h"
#include "app/screens/partial_scan_notice.h"
#include "app/screens/product_config.h"
#include "gui/file_browser_page.h"
#include "gui/main_window.h"
#include "gui/settings_dialog.h"
#include "gui/texts.h"
#include "platform/child_process.h"

namespace velmora::gui {
namespace {

// Whether any folder below `root` holds a file (folders alone are nothing to recover).
bool HoldsAFile(CFileNode* root) {
  std::vector<CFileNode*> folders{root};
  while (!folders.empty()) {
    CFileNode* folder = folders.back();
    folders.pop_back();
    for (CFileNode* child = folder->firstChild; child != nullptr; child = child->nextSibling) {
      if (!child->IsFolder()) return true;
      folders.push_back(child);
    }
  }
  return false;
}

}  // namespace

SelectionPage::SelectionPage(MainWindow* window, bool showLocal) : WizardPage(window) {
  setObjectName(QStringLiteral("selectionPage"));
  SetDescription(T(UiText::SelectDescription));
  NextButton()->setToolTip(T(UiText::SelectNextTip));
  BackButton()->setEnabled(false);

  QToolButton* language = AddLanguageButton();
  language->setText(QString::fromLatin1(InterfaceLanguage::Instance().Code()) + QStringLiteral(" \u25BE"));
  connect(language, &QToolButton::clicked, this, &SelectionPage::ShowLanguageMenu);

  QAction* settings = ToolBar()->addAction(T(UiText::AdvancedSettings));
  settings->setToolTip(T(UiText::AdvancedSettingsTip));
  settings->setObjectName(QStringLiteral("advancedSettings"));
  connect(settings, &QAction::triggered, this, [this] {
    SettingsDialog dialog(this);
    dialog.exec();
  });
  QAction* refresh = ToolBar()->addAction(T(UiText::Refresh));
  refresh->setObjectName(QStringLiteral("refresh"));
  refresh->setToolTip(T(UiText::RefreshTip));
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  connect(refresh, &QAction::triggered, this, &SelectionPage::Refresh);
  showLocal_ = ToolBar()->addAction(T(UiText::ShowLocalDrives));
  showLocal_->setObjectName(QStringLiteral("showLocalDrives"));
  showLocal_->setToolTip(T(UiText::ShowLocalDrivesTip));
  showLocal_->setCheckable(true);
  showLocal_->setChecked(showLocal);
  connect(showLocal_, &QAction::toggled, this, [this](bool on) { SetModel(on); });
  QAction* open = ToolBar()->addAction(T(UiText::OpenDiskImage));
  open->setObjectName(QStringLiteral("openDiskImage"));
  open->setToolTip(T(UiText::OpenDiskImageTip));
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, &SelectionPage::OpenImage);
  QAction* openScan = ToolBar()->addAction(T(UiText::OpenScan));
  openScan->setObjectName(QStringLiteral("openScan"));
  openScan->setToolTip(T(UiText::OpenScanTip));
  connect(openScan, &QAction::triggered, this, &SelectionPage::ChooseScanFile);

  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  listOrEmpty_ = new QStackedWidget(Body());
  list_ = new QTreeView(listOrEmpty_);
  list_->setObjectName(QStringLiteral("deviceList"));
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAllColumnsShowFocus(true);
  empty_ = new QLabel(T(UiText::NoCardDetected), listOrEmpty_);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  listOrEmpty_->addWidget(list_);
  listOrEmpty_->addWidget(empty_);
  layout->addWidget(listOrEmpty_);
  // Enter on a row is Next, as the default button promises: a list outside a dialog keeps
  // its Enter to itself.
  list_->installEventFilter(this);
  connect(list_, &QTreeView::doubleClicked, this,
          [this](const QModelIndex& index) { StartRow(index, true); });

  inventory_.Enumerate();
  SetModel(showLocal);
}

SelectionPage::~SelectionPage() = default;

bool SelectionPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      NextButton()->click();
      return true;
    }
  }
  return WizardPage::eventFilter(watched, event);
}

void SelectionPage::SetModel(bool showLocal) {
  auto* model = new DeviceListModel(&inventory_.Disks(), &inventory_.Volumes(), showLocal, this);
  list_->setModel(model);
  delete model_;
  model_ = model;
  // The name and size columns fit their texts; the information column, last, takes the rest
  // of the width.
  list_->header()->resizeSection(0, 260);
  list_->resizeColumnToContents(0);
  list_->resizeColumnToContents(1);
  listOrEmpty_->setCurrentWidget(model_->rowCount() ? static_cast<QWidget*>(list_) : empty_);
}

void SelectionPage::Refresh() {
  // The model was given the addresses of the inventory's lists, so it is taken down before
  // Enumerate() can change them under it.
  list_->setModel(nullptr);
  delete model_;
  model_ = nullptr;
  inventory_.Enumerate();
  SetModel(showLocal_->isChecked());
}

void SelectionPage::OnNext() {
  const QModelIndexList selected =
      list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
  if (selected.isEmpty()) {
    Warn(this, UiText::SelectDescription);
    return;
  }
  StartRow(selected.front(), false);
}

void SelectionPage::StartRow(const QModelIndex& index, bool prune) {
  if (!index.isValid() || model_ == nullptr) return;
  list_->setCurrentIndex(index);
  const DeviceRow& row = model_->Rows()[static_cast<size_t>(index.row())];
  auto request = inventory_.RequestFor(row);
  if (!request) {
    // Only a missing right is mended by asking for it; anything else is said as it is.
    const int32_t unopened = row.kind == DeviceRowKind::Disk ? row.index : -1;
    if (unopened >= 0 && static_cast<size_t>(unopened) < inventory_.Disks().size() &&
        !inventory_.Disks()[static_cast<size_t>(unopened)].rightWouldHelp) {
      WarnText(this, QString::fromStdString(inventory_.Disks()[static_cast<size_t>(unopened)].problem));
      return;
    }
    AskForRight(static_cast<size_t>(index.row()));
    return;
  }
  request->prune = prune;
  // The disk the row reads from, which a save must not write to.
  int32_t disk = row.kind == DeviceRowKind::Disk ? row.index : -1;
  if (row.kind != DeviceRowKind::Disk && row.index >= 0 &&
      static_cast<size_t>(row.index) < inventory_.Volumes().size())
    disk = inventory_.Volumes()[static_cast<size_t>(row.index)].disk;
  std::string sourcePath;
  if (disk >= 0 && static_cast<size_t>(disk) < inventory_.Disks().size())
    sourcePath = inventory_.Disks()[static_cast<size_t>(disk)].path;
  std::shared_ptr<ScanSessionStore> session;
  if (!AttachAutomaticSession(request->device, sourcePath, &session)) return;
  RunWithSession(std::move(*request), sourcePath, std::move(session));
}

// A device the worker cannot open: offer to restart it with the right through pkexec. While
// the worker with the right runs, this one waits with its window hidden and then ends with its
// status; when the right is not given, the page stays as it was.
void SelectionPage::AskForRight(size_t row) {
  const auto choice =
      ChoiceOfRow(model_->Rows(), row, inventory_.Disks(), inventory_.Volumes(), ShowsLocal());
  if (!choice) {
    Warn(this, UiText::NeedsPermission);
    return;
  }
  const QString device = QString::fromStdString(choice->path);
  // pkexec is looked for only when no restart function was set, as the default restart is the one
  // that needs it.
  if (!restart_ && platform::FindProgram("pkexec").empty()) {
    WarnText(this, T(UiText::NoPolkitForRight).arg(device));
    return;
  }
  if (QMessageBox::question(this, QString::fromUtf8(PRODUCT_NAME), T(UiText::AskForRight).arg(device)) !=
      QMessageBox::Yes) {
    return;
  }
  Window()->hide();
  const RestartResult result =
      restart_ ? restart_(*choice) : RestartWorkerWithRight(platform::SelfExecutable(), *choice);
  if (result.outcome == RestartOutcome::Ran) {
    // This ends the event loop with the other worker's exit code, so whoever started this process
    // sees that status. The window stays hidden.
    QCoreApplication::exit(result.exitCode);
    return;
  }
  Window()->show();
  WarnText(this,
           T(result.outcome == RestartOutcome::Refused ? UiText::RightRefused : UiText::NoPolkitForRight)
               .arg(device));
}

bool SelectionPage::SelectDevice(const DeviceChoice& choice) {
  // setChecked() emits toggled, which rebuilds the model through SetModel() before the next line
  // searches its rows.
  if (showLocal_->isChecked() != choice.showLocal) showLocal_->setChecked(choice.showLocal);
  int row = FindChoiceRow(choice, model_->Rows(), inventory_.Disks(), inventory_.Volumes());
  // No row matched: a path that names a regular file is added as an image and the search is
  // repeated on the new model. A failure here shows no message; the caller just gets false.
  if (row < 0 && QFileInfo(QString::fromStdString(choice.path)).isFile()) {
    std::string reason;
    if (inventory_.AddImage(choice.path, &reason) >= 0) {
      SetModel(showLocal_->isChecked());
      row = FindChoiceRow(choice, model_->Rows(), inventory_.Disks(), inventory_.Volumes());
    }
  }
  if (row < 0) return false;
  list_->setCurrentIndex(model_->index(row, 0));
  list_->setFocus();
  return true;
}

void SelectionPage::OpenImage() {
  const QString path =
      QFileDialog::getOpenFileName(this, T(UiText::OpenDiskImage), QString(), T(UiText::DiskImageFiles));
  // The path is empty when the file dialog was cancelled.
  if (!path.isEmpty()) AddImage(path);
}

bool SelectionPage::AddImage(const QString& path) {
  std::string reason;
  const int32_t disk = inventory_.AddImage(path.toStdString(), &reason);
  if (disk < 0) {
    WarnText(this, T(UiText::CannotOpenImage).arg(QString::fromStdString(reason)));
    return false;
  }
  SetModel(showLocal_->isChecked());
  // The image's row: its disk row, or its one volume shown in the disk's place.
  const auto& rows = model_->Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    const bool own =
        rows[r].kind == DeviceRowKind::Disk
            ? rows[r].index == disk
            : rows[r].group && inventory_.Volumes()[static_cast<size_t>(rows[r].index)].disk == disk;
    if (!own) continue;
    list_->setCurrentIndex(model_->index(static_cast<int>(r), 0));
    list_->setFocus();
    break;
  }
  // True says that the image was opened, whether or not the loop found a row to select.
  return true;
}

void SelectionPage::ShowScanResult(ScanAndBuildResult result, IStorageDev* device,
                                   const std::string& sourcePath) {
  if (!result.root || !HoldsAFile(result.root.get())) {
    // Nothing to browse: a text file opened as an image, or a card whose carving found no
    // file, gives volumes and an empty "Raw Files" folder only.
    Inform(this, UiText::NoFilesFound);
    return;
  }
  const std::string partial = PartialScanNotice(result, device != nullptr ? device->GetSectorCount() : 0);
  auto* page = new FileBrowserPage(Window(), std::move(result.root), device, sourcePath);
  page->ShowPartialNotice(QString::fromStdString(partial));
  Window()->PushPage(page);
}

void SelectionPage::ShowLanguageMenu() {
  QMenu menu(this);
  for (const LanguageRow& row : LanguageTable()) {
    // A language whose file leaves texts in English is not offered.
    if (!LanguageIsComplete(row)) continue;
    QAction* item = menu.addAction(QString::fromUtf8(row.menuText));
    item->setData(row.menuId);
  }
  menu.addSeparator();
  QAction* add = menu.addAction(T(UiText::AddYourLanguage));
  QToolButton* button = LanguageButton();
  const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
  QAction* chosen = menu.exec(corner - QPoint(menu.sizeHint().width(), 0));
  if (chosen == nullptr) return;
  if (chosen == add) {
    Inform(this, UiText::AddLanguageHelp);
    return;
  }
  const int id = chosen->data().toInt();
  if (!InterfaceLanguage::Instance().Load(id, ProfileSettings())) {
    Warn(this, UiText::SetLocaleFailed);
    return;
  }
  WriteSelectedLanguage(ProfileSettings(), id);
  Window()->RebuildSelectionPage(ShowsLocal());
}

}  // namespace velmora::gui
