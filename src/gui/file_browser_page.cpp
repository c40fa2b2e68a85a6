/*
 * Shows a recovered tree as a folder pane beside a list of files, and lets the user check, filter,
 * search, preview and save them. Selecting a folder builds a FileListModel for it, and
 * SetListModel puts that behind a filter proxy; a search does the same in a second tab. The models
 * share one BrowserChecks, so a changed check mark goes through RefreshChecks to every view. Files
 * without a verdict are judged by a VerdictChecker meanwhile, and a save finishes that work first.
 * The models hold bare pointers into root_, so they must be detached before it goes.
 */
#include "gui/file_browser_page.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/screens/file_byte_source.h"
#include "app/screens/file_preview.h"
#include "app/screens/product_config.h"
#include "app/screens/save_job.h"
#include "app/screens/video_frame.h"
#include "filetree/file_properties.h"
#include "filetree/file_system_node.h"
#include "gui/find_dialog.h"
#include "gui/folder_column_proxy.h"
#include "gui/main_window.h"
#include "gui/preview_dialog.h"
#include "gui/saving_dialog.h"
#include "gui/search_dialog.h"
#include "gui/texts.h"
#include "gui/thumbnail_view.h"
#include "gui/video_preview_dialog.h"

namespace velmora::gui {
namespace {

// The folder pane starts wide enough for the volumes' and first folders' names, within these.
constexpr int FOLDER_TREE_MIN_WIDTH = 165;
constexpr int FOLDER_TREE_MAX_WIDTH = 340;
// How many rows a column's width is measured over.
constexpr int COLUMN_FIT_ROWS = 500;

// Asks by role instead of reading the index's internal pointer, so it works on an index of a proxy
// as well as of the list itself. An invalid index gives null, which callers use for a click on
// empty space.
CFileNode* NodeOf(const QModelIndex& index) {
  return static_cast<CFileNode*>(index.data(NODE_ROLE).value<void*>());
}

void Colour(QLabel* label, const QColor& colour) {
  if (colour.isValid()) label->setStyleSheet(QStringLiteral("color: %1").arg(colour.name()));
}

}  // namespace

FileBrowserPage::FileBrowserPage(MainWindow* window, TreePtr root, IStorageDev* device,
                                 std::string sourcePath)
    : WizardPage(window), root_(std::move(root)), source_{device, std::move(sourcePath), &systemVolume_} {
  setObjectName(QStringLiteral("browserPage"));
  SetDescription(T(UiText::BrowserDescription));
  NextButton()->setText(T(UiText::SaveButton));
  NextButton()->setToolTip(T(UiText::SaveTip));
  // The cast is not checked: the root handed to this page has to be a CFileSystemNode. The folder
  // model and each list model take a pointer to these checks, so they are made first.
  checks_ = std::make_unique<BrowserChecks>(static_cast<CFileSystemNode*>(root_.get()));

  QAction* search = ToolBar()->addAction(T(UiText::SearchFiles));
  search->setObjectName(QStringLiteral("searchFiles"));
  search->setToolTip(T(UiText::SearchFilesTip));
  connect(search, &QAction::triggered, this, &FileBrowserPage::OpenSearch);
  QAction* find = ToolBar()->addAction(T(UiText::FindFile));
  find->setObjectName(QStringLiteral("findFile"));
  find->setToolTip(T(UiText::FindFileTip));
  find->setShortcut(QKeySequence::Find);
  connect(find, &QAction::triggered, this, &FileBrowserPage::OpenFind);
  thumbnailAction_ = ToolBar()->addAction(T(UiText::Thumbnail));
  thumbnailAction_->setObjectName(QStringLiteral("thumbnail"));
  thumbnailAction_->setToolTip(T(UiText::ThumbnailTip));
  thumbnailAction_->setCheckable(true);
  // The slot uses the stack and the thumbnail view, which are made further down. The action starts
  // unchecked and is not toggled in this constructor, so the slot does not run before they exist.
  connect(thumbnailAction_, &QAction::toggled, this, &FileBrowserPage::ShowThumbnails);
  up_ = ToolBar()->addAction(T(UiText::Up));
  up_->setToolTip(T(UiText::UpTip));
  connect(up_, &QAction::triggered, this, &FileBrowserPage::Up);
  QAction* all = ToolBar()->addAction(T(UiText::SelectAll));
  all->setToolTip(T(UiText::SelectAllTip));
  all->setObjectName(QStringLiteral("selectAll"));
  all->setShortcut(QKeySequence::SelectAll);
  connect(all, &QAction::triggered, this, [this] { SelectAll(true); });
  QAction* none = ToolBar()->addAction(T(UiText::DeselectAll));
  none->setToolTip(T(UiText::DeselectAllTip));
  connect(none, &QAction::triggered, this, [this] { SelectAll(false); });
  AddFilterActions();

  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  // Above the browser while the page lives: the scan was stopped and the tree is partial.
  partialBar_ = new QLabel(Body());
  partialBar_->setObjectName(QStringLiteral("partialBar"));
  partialBar_->setStyleSheet(
      QStringLiteral("background: #fff3cd; color: #664d03; border: 1px solid #e0c060; padding: 6px;"));
  partialBar_->setVisible(false);
  layout->addWidget(partialBar_);
  auto* splitter = new QSplitter(Body());
  folders_ = new QTreeView(splitter);
  folders_->setObjectName(QStringLiteral("folderTree"));
  folders_->setHeaderHidden(true);
  folderModel_ = new FolderTreeModel(root_.get(), checks_.get(), this);
  folders_->setModel(folderModel_);
  folders_->expand(folderModel_->index(0, 0));
  // Deep names scroll sideways instead of being cut.
  folders_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  folders_->header()->setStretchLastSection(false);
  tabs_ = new QTabWidget(splitter);
  filesStack_ = new QStackedWidget(tabs_);
  files_ = MakeList();
  files_->setObjectName(QStringLiteral("fileList"));
  filesStack_->addWidget(files_);
  thumbnails_ = new ThumbnailView(filesStack_, source_.device);
  filesStack_->addWidget(thumbnails_);
  // A folder opened among the thumbnails becomes the selected folder, and the list and the
  // thumbnails then follow through currentChanged. A file goes to the preview.
  connect(thumbnails_, &ThumbnailView::openRow, this, [this](CFileNode* node) {
    if (node == nullptr) return;
    if (node->IsFolder()) {
      SelectFolder(node);
    } else {
      PreviewFile(node);
    }
  });
  connect(thumbnails_, &ThumbnailView::up, this, &FileBrowserPage::Up);
  tabs_->addTab(filesStack_, T(UiText::FilesTab));
  splitter->addWidget(folders_);
  splitter->addWidget(tabs_);
  folders_->resizeColumnToContents(0);
  // The pane gets its widest visible name, the frame on both sides and room for a scroll bar. A
  // column of 200 with a frame of 1 and a scroll bar of 16 gives 218; the result is held between
  // 165 and 340.
  const int folderWidth = std::clamp(folders_->columnWidth(0) + 2 * folders_->frameWidth() +
                                         folders_->style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                     FOLDER_TREE_MIN_WIDTH, FOLDER_TREE_MAX_WIDTH);
  splitter->setSizes({folderWidth, 600});
  // Width gained by enlarging the window goes to the tabs, while the folder pane keeps its size.
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  auto* legend = new QHBoxLayout();
  // The three row markings in the colour of their markers, then the two text colours.
  const struct {
    UiText text;
    UiText tip;
    // A function and not a colour, because the value depends on the palette: changeEvent calls it
    // again after a theme change.
    QColor (*colour)();
  } entries[] = {
      {UiText::LegendUnknown, UiText::LegendUnknownTip, [] { return OverlayColour(0); }},
      {UiText::LegendDeleted, UiText::LegendDeletedTip, [] { return OverlayColour(1); }},
      {UiText::LegendRaw, UiText::LegendRawTip, [] { return OverlayColour(2); }},
      {UiText::LegendCompressed, UiText::LegendCompressedTip, CompressedColour},
      {UiText::LegendEncrypted, UiText::LegendEncryptedTip, EncryptedColour},
      {UiText::LegendDamaged, UiText::LegendDamagedTip, DamagedColour},
  };
  for (const auto& entry : entries) {
    auto* label = new QLabel(T(entry.text), Body());
    label->setToolTip(T(entry.tip));
    Colour(label, entry.colour());
    legend->addWidget(label);
    legend_.push_back({label, entry.colour});
  }
  legend->addStretch(1);
  leftOut_ = new QLabel(Body());
  leftOut_->setObjectName(QStringLiteral("leftOutNote"));
  legend->addWidget(leftOut_);
  layout->addLayout(legend);
  // The totals on a line of their own: in longer languages they do not fit beside the legend.
  summary_ = new QLabel(Body());
  summary_->setObjectName(QStringLiteral("summary"));
  layout->addWidget(summary_, 0, Qt::AlignRight);

  connect(folderModel_, &FolderTreeModel::checksChanged, this, &FileBrowserPage::RefreshChecks);
  connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (CFileNode* folder = folderModel_->NodeAt(current)) {
              auto* model = new FileListModel(folder, checks_.get(), this);
              // filesModel_ still names the previous model during this call. That model is only
              // deleted later, from the event loop, so the pointer stays usable until the next
              // line replaces it.
              SetListModel(files_, model);
              filesModel_ = model;
              // While the thumbnails are hidden they hold no model, so there is none to replace.
              if (thumbnailAction_->isChecked()) thumbnails_->SetModel(model);
            }
          });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) { up_->setEnabled(tab == 0); });
  // Fires the currentChanged handler connected above, which makes the first list model. It
  // therefore has to come after that connection, and before StartVerdictChecks, which marks that
  // model as waiting for verdicts.
  SelectFolder(root_.get());
  UpdateSummary();
  StartVerdictChecks();
}

// With nothing left to judge or no device to read, verdictChecker_ stays null, and the other
// methods take that to mean that no verdict is pending. Verdicts arrive in batches and go to
// whichever list models exist at that moment, as the user may have changed folder or searched
// since the start.
void FileBrowserPage::StartVerdictChecks() {
  std::vector<CFileNode*> nodes = VerdictChecker::Unjudged(root_.get());
  if (nodes.empty() || source_.device == nullptr) return;
  verdictChecker_ =
      std::make_unique<VerdictChecker>(std::move(nodes), source_.device, VerdictChecker::DefaultThreads());
  connect(verdictChecker_.get(), &VerdictChecker::verdictsReady, this,
          [this](const std::vector<CFileNode*>& batch) {
            if (filesModel_) filesModel_->RefreshVerdicts(batch);
            if (resultsModel_) resultsModel_->RefreshVerdicts(batch);
          });
  connect(verdictChecker_.get(), &VerdictChecker::finished, this, [this] {
    if (filesModel_) filesModel_->SetVerdictsPending(false);
    if (resultsModel_) resultsModel_->SetVerdictsPending(false);
  });
  // The first folder's model was set up before the checker existed, so SetListModel marked it as
  // not pending. This puts it right before the work starts; models made later get the proper state
  // from SetListModel.
  if (filesModel_) filesModel_->SetVerdictsPending(true);
  verdictChecker_->Start();
}

// Returns at once when there is no checker or it is done; otherwise the window shows the wait
// cursor for as long as Finish takes.
void FileBrowserPage::FinishVerdictChecks() {
  if (verdictChecker_ == nullptr || verdictChecker_->Done()) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  verdictChecker_->Finish();
  QGuiApplication::restoreOverrideCursor();
}

FileBrowserPage::~FileBrowserPage() {
  // The checks and the views go before the tree they point into.
  verdictChecker_.reset();
  delete findDialog_;
  // Members such as root_ are destroyed before the QWidget base deletes the child widgets. A view
  // that kept its model until then would point into a tree that is gone.
  thumbnails_->SetModel(nullptr);
  if (resultThumbnails_) resultThumbnails_->SetModel(nullptr);
  folders_->setModel(nullptr);
  files_->setModel(nullptr);
  if (results_) results_->setModel(nullptr);
}

// Makes the list for the files tab as well as the one for the search results, so both open rows
// and show the row menu alike. The caller adds the view to a stacked widget, which becomes its
// parent.
QTreeView* FileBrowserPage::MakeList() {
  auto* view = new QTreeView(tabs_);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSortingEnabled(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Listed by name until the user picks another column.
  view->header()->setSortIndicator(COLUMN_NAME, Qt::AscendingOrder);
  // Widths are measured over the first rows only, so that a folder of 100,000 files opens
  // as fast as a small one.
  view->header()->setResizeContentsPrecision(COLUMN_FIT_ROWS);
  connect(view, &QTreeView::activated, this,
          [this, view](const QModelIndex& index) { OpenRow(view, index); });
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QTreeView::customContextMenuRequested, this,
          [this, view](const QPoint& at) { ShowRowMenu(view, at); });
  return view;
}

void FileBrowserPage::AddFilterActions() {
  ToolBar()->addSeparator();
  hideOverwritten_ = ToolBar()->addAction(T(UiText::HideOverwritten));
  hideOverwritten_->setObjectName(QStringLiteral("hideOverwritten"));
  hideOverwritten_->setToolTip(T(UiText::HideOverwrittenTip));
  hideOverwritten_->setCheckable(true);
  // Set before the connection below, so that taking over the filter's starting value does not run
  // ApplyFilter while the lists are not made yet.
  hideOverwritten_->setChecked(filter_.hideOverwritten);
  connect(hideOverwritten_, &QAction::toggled, this, [this](bool on) {
    filter_.hideOverwritten = on;
    ApplyFilter();
  });
  deletedOnly_ = ToolBar()->addAction(T(UiText::DeletedOnly));
  deletedOnly_->setObjectName(QStringLiteral("deletedOnly"));
  deletedOnly_->setToolTip(T(UiText::DeletedOnlyTip));
  deletedOnly_->setCheckable(true);
  connect(deletedOnly_, &QAction::toggled, this, [this](bool on) {
    filter_.deletedOnly = on;
    ApplyFilter();
  });
  kinds_ = new QComboBox(ToolBar());
  kinds_->setObjectName(QStringLiteral("kindFilter"));
  kinds_->addItem(T(UiText::FilterAllKinds), static_cast<int>(FileKind::Any));
  kinds_->addItem(T(UiText::FilterPictures), static_cast<int>(FileKind::Pictures));
  kinds_->addItem(T(UiText::FilterVideos), static_cast<int>(FileKind::Videos));
  kinds_->addItem(T(UiText::FilterDocuments), static_cast<int>(FileKind::Documents));
  ToolBar()->addWidget(kinds_);
  // Connected only after the items are in: adding the first one changes the current index and
  // would call ApplyFilter too early. The kind is read from the item's data, not from its row, so
  // the entries can be reordered freely.
  connect(kinds_, &QComboBox::currentIndexChanged, this, [this](int row) {
    filter_.kind = static_cast<FileKind>(kinds_->itemData(row).toInt());
    ApplyFilter();
  });
}

void FileBrowserPage::ApplyFilter() {
  for (QTreeView* view : {files_, results_}) {
    // results_ is null until the first successful search, and a view without a model has no proxy;
    // both are skipped. A list made later receives filter_ in SetListModel.
    if (auto* proxy = view ? qobject_cast<FileFilterProxy*>(view->model()) : nullptr)
      proxy->SetFilter(filter_);
  }
}

// Puts `model` behind new proxies and shows it in `view`. From the view inwards the chain is
// filter proxy, then the folder column proxy for search results only, then the model. The proxies
// are children of the model, so deleting the model removes the whole chain.
void FileBrowserPage::SetListModel(QTreeView* view, FileListModel* model, bool withFolderColumn) {
  model->SetVerdictsPending(verdictChecker_ != nullptr && !verdictChecker_->Done());
  auto* proxy = new FileFilterProxy(model);
  proxy->SetFilter(filter_);
  if (withFolderColumn) {
    auto* folders = new FolderColumnProxy(model);
    folders->setSourceModel(model);
    proxy->setSourceModel(folders);
  } else {
    proxy->setSourceModel(model);
  }
  // Fetched before setModel, because a view does not own its model: without this pointer the
  // previous chain could no longer be found and deleted.
  QAbstractItemModel* old = view->model();
  view->setModel(proxy);
  // The state and the verdict right after the name, where they are read with it.
  QHeaderView* header = view->header();
  // The order is tested first, so a header that already has it is left alone. moveSection takes
  // visual positions, so each column's present position is looked up by its logical number. The
  // state goes behind the name first, then the verdict behind the state.
  if (header->visualIndex(COLUMN_STATE) != COLUMN_NAME + 1) {
    header->moveSection(header->visualIndex(COLUMN_STATE), COLUMN_NAME + 1);
    header->moveSection(header->visualIndex(COLUMN_VERDICT), COLUMN_NAME + 2);
  }
  // Each column as wide as its heading and its widest cell; the last takes the room left.
  for (int column = 0; column + 1 < proxy->columnCount(); ++column) view->resizeColumnToContents(column);
  connect(model, &FileListModel::checksChanged, this, &FileBrowserPage::RefreshChecks);
  // The proxy belongs to the model; the old model goes with its proxy.
  if (auto* oldProxy = qobject_cast<QSortFilterProxyModel*>(old)) {
    QAbstractItemModel* list = oldProxy->sourceModel();
    while (auto* between = qobject_cast<QAbstractProxyModel*>(list)) list = between->sourceModel();
    // Deleted later and not at once, because the call can come from the old list itself: opening a
    // folder row in it ends up here while its signal is still being delivered.
    list->deleteLater();
  }
}

CFileNode* FileBrowserPage::CurrentFolder() const { return filesModel_ ? filesModel_->Folder() : nullptr; }

// A folder the model does not know leaves the selection unchanged. Its ancestors are expanded
// first so that the row can be seen, and setting the current index then fills the file list
// through the currentChanged handler.
void FileBrowserPage::SelectFolder(CFileNode* folder) {
  const QModelIndex index = folderModel_->IndexOf(folder);
  if (!index.isValid()) return;
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) folders_->expand(up);
  folders_->setCurrentIndex(index);
  folders_->scrollTo(index);
}

// The node is taken from the index before anything else, since selecting a folder replaces the
// model that the index belongs to.
void FileBrowserPage::OpenRow(QTreeView*, const QModelIndex& index) {
  CFileNode* node = NodeOf(index);
  if (node == nullptr) return;
  if (!node->IsFolder()) {
    PreviewFile(node);
    return;
  }
  SelectFolder(node);
  // The folder may have been opened from the results tab; its contents appear in the files tab, so
  // that one is brought forward.
  tabs_->setCurrentIndex(0);
}

void FileBrowserPage::Up() {
  if (tabs_->currentIndex() != 0) return;
  CFileNode* folder = CurrentFolder();
  // The root has no parent, so going up ends there.
  if (folder != nullptr && folder->parent != nullptr) SelectFolder(folder->parent);
}

void FileBrowserPage::changeEvent(QEvent* event) {
  WizardPage::changeEvent(event);
  // A theme switched from light to dark (or back) takes the legend's colours with it.
  if (event->type() == QEvent::PaletteChange) {
    for (const auto& [label, colour] : legend_) Colour(label, colour());
  }
}

void FileBrowserPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Backspace) {
    Up();
    return;
  }
  WizardPage::keyPressEvent(event);
}

void FileBrowserPage::SelectAll(bool checked) {
  // Works on the tab in front. The row count tested next is the model's own, before filtering, so
  // a list whose rows are all hidden by the filter is still handled.
  FileListModel* shown = tabs_->currentIndex() == 0 ? filesModel_ : resultsModel_;
  if (shown == nullptr || shown->rowCount() == 0) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  uint32_t leftOut = 0;
  // Clearing takes no account of the filter, so marks on rows it hides are cleared too. Checking
  // passes the filter on. The files tab works on the folder, the results tab on its list of nodes.
  if (!checked && shown == filesModel_) {
    checks_->SetFolder(shown->Folder(), false);
  } else if (!checked) {
    checks_->SetEach(shown->Nodes(), false);
  } else if (shown == filesModel_) {
    // What the filter shows, less the files judged overwritten: they are left for the user
    // to check one by one.
    leftOut = CheckAllButOverwritten(*checks_, shown->Folder(), filter_);
  } else {
    leftOut = CheckEachButOverwritten(*checks_, shown->Nodes(), filter_);
  }
  // Written on every run, so the count of an earlier selection does not stay in view; after
  // clearing, the count is 0.
  leftOut_->setText(LeftOutText(leftOut));
  QGuiApplication::restoreOverrideCursor();
  RefreshChecks();
}

// One check mark can show in several places: in the folder pane, in the file list and among the
// results. All of them are refreshed whichever one changed, and the totals are written anew.
void FileBrowserPage::RefreshChecks() {
  folderModel_->RefreshChecks();
  if (filesModel_) filesModel_->RefreshChecks();
  if (resultsModel_) resultsModel_->RefreshChecks();
  thumbnails_->viewport()->update();
  if (resultThumbnails_) resultThumbnails_->viewport()->update();
  UpdateSummary();
}

void FileBrowserPage::ShowThumbnails(bool on) {
  // A call that did not come from the action brings the button into line. That emits toggled and
  // enters this method a second time with the same value, so the inner and the outer pass set the
  // same state.
  if (thumbnailAction_->isChecked() != on) thumbnailAction_->setChecked(on);
  // The thumbnails follow the shown folder only while they are shown.
  thumbnails_->SetModel(on ? filesModel_ : nullptr);
  filesStack_->setCurrentWidget(on ? static_cast<QWidget*>(thumbnails_) : files_);
  // Search results are photos from anywhere on the card: they take the same view, and stay
  // in sight when it is switched there.
  if (resultsStack_ != nullptr && tabs_->currentWidget() == resultsStack_) {
    ShowResultThumbnails(on);
    return;
  }
  if (resultsStack_ != nullptr) ShowResultThumbnails(on);
  // With the results tab in front the method has returned above. Otherwise the files tab comes
  // forward, since that is where the switched view is to be seen.
  tabs_->setCurrentIndex(0);
}

// Needs the results tab to exist; callers test resultsStack_ or have just made it. While switched
// off, the thumbnail view holds no model and so does not keep one that is about to be replaced.
void FileBrowserPage::ShowResultThumbnails(bool on) {
  resultThumbnails_->SetModel(on ? resultsModel_ : nullptr);
  resultsStack_->setCurrentWidget(on ? static_cast<QWidget*>(resultThumbnails_) : results_);
}

void FileBrowserPage::UpdateSummary() { summary_->setText(QString::fromStdString(checks_->Summary())); }

// On the results tab only the results are searched. Otherwise finder_ goes on from the current row
// of the open folder, or gets a null node when no row is current, and it may find a file in
// another folder.
FindOutcome FileBrowserPage::FindNext(const QString& text, bool matchCase, bool wholeWord) {
  if (tabs_->currentIndex() != 0 && resultsModel_ != nullptr)
    return FindInResults(text, matchCase, wholeWord);
  CFileNode* folder = CurrentFolder();
  if (folder == nullptr) return FindOutcome::NoneFound;
  const QModelIndex current = files_->currentIndex();
  CFileNode* node = current.isValid() ? NodeOf(current) : nullptr;
  const FindHit hit = finder_.Next(root_.get(), folder, node, text.toStdU16String(), matchCase, wholeWord);
  if (hit.outcome != FindOutcome::Found) return hit.outcome;
  tabs_->setCurrentIndex(0);
  // Selecting the folder replaces filesModel_, so it has to happen before SelectRow looks up the
  // file's row in that model.
  if (hit.folder != folder) SelectFolder(hit.folder);
  SelectRow(files_, filesModel_, hit.file);
  return FindOutcome::Found;
}

FindOutcome FileBrowserPage::FindInResults(const QString& text, bool matchCase, bool wholeWord) {
  // The results tab has no folders to go on with: its own rows, wrapping once.
  const std::u16string pattern = text.isEmpty() ? u"*" : text.toStdU16String();
  if (!NameMatcher::IsValidText(pattern)) return FindOutcome::InvalidText;
  const NameMatcher matcher(pattern, matchCase, wholeWord, true);
  const QModelIndex current = results_->currentIndex();
  const int after = current.isValid() ? resultsModel_->RowOf(NodeOf(current)) : -1;
  int row = FindFileRow(resultsModel_->Nodes(), after, matcher);
  // Starts again from the top. With the current row at 3 and the one match at row 1, the first
  // search gives -1 and this one gives 1.
  if (row < 0) row = FindFileRow(resultsModel_->Nodes(), -1, matcher);
  // Tested before the comparison below, because both values are -1 when no row is current and
  // nothing matches. If the current row is the only match, the second search comes back to it and
  // the answer is NoMore.
  if (row < 0) return FindOutcome::NoneFound;
  if (row == after) return FindOutcome::NoMore;
  SelectRow(results_, resultsModel_, resultsModel_->NodeAt(row));
  return FindOutcome::Found;
}

void FileBrowserPage::SelectRow(QTreeView* view, FileListModel* model, CFileNode* node) {
  // Relies on SetListModel having given the view its filter proxy. The row is looked up in the
  // list model and then mapped outwards one proxy at a time, as the view only accepts an index of
  // its own model; the folder column proxy lies in between for search results only.
  auto* proxy = static_cast<QSortFilterProxyModel*>(view->model());
  QModelIndex inList = model->index(model->RowOf(node), 0);
  if (auto* between = qobject_cast<QAbstractProxyModel*>(proxy->sourceModel()))
    inList = between->mapFromSource(inList);
  const QModelIndex index = proxy->mapFromSource(inList);
  view->setCurrentIndex(index);
  view->scrollTo(index);
}

// Returns false when nothing matches, and leaves an earlier results tab as it was. Otherwise the
// results replace those of the previous search in the same tab, which comes to the front.
bool FileBrowserPage::ShowSearchResults(const SearchCriteria& criteria, bool autoSelect, bool wholeCard) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The root is searched for the whole card, and also when no folder is open.
  CFileNode* location = !wholeCard && CurrentFolder() ? CurrentFolder() : root_.get();
  std::vector<CFileNode*> found = SearchFiles(location, criteria);
  if (autoSelect) {
    for (CFileNode* node : found) {
      // Only files that are not checked yet are toggled, so one that was checked before the search
      // keeps its mark.
      if (CheckStateOfNode(node) != Qt::Checked) checks_->Toggle(node);
    }
  }
  QGuiApplication::restoreOverrideCursor();
  if (found.empty()) {
    QMessageBox::information(this, QString::fromUtf8(PRODUCT_NAME), T(UiText::NoFilesMatching));
    return false;
  }
  // The tab is built once, at the first search that finds something. Until then results_,
  // resultsStack_ and resultThumbnails_ stay null, which is why the other methods test them.
  if (results_ == nullptr) {
    resultsStack_ = new QStackedWidget(tabs_);
    results_ = MakeList();
    results_->setObjectName(QStringLiteral("resultList"));
    resultsStack_->addWidget(results_);
    resultThumbnails_ = new ThumbnailView(resultsStack_, source_.device);
    resultThumbnails_->setObjectName(QStringLiteral("resultThumbnails"));
    resultsStack_->addWidget(resultThumbnails_);
    connect(resultThumbnails_, &ThumbnailView::openRow, this, [this](CFileNode* node) {
      if (node != nullptr && !node->IsFolder()) PreviewFile(node);
    });
    tabs_->addTab(resultsStack_, QString());
  }
  auto* model = new FileListModel(std::move(found), checks_.get(), this);
  // Results come from many folders: each row says which, in a column beside the name.
  SetListModel(results_, model, true);
  // The folder column comes last in the model. Only its place in the header changes, to directly
  // behind the name, so its logical number stays the same and still serves for the resize below.
  const int folderColumn = results_->model()->columnCount() - 1;
  results_->header()->moveSection(results_->header()->visualIndex(folderColumn), 1);
  // SetListModel does not measure the last column, which normally takes the room left over. Moved
  // to second place, this one needs a width of its own.
  results_->resizeColumnToContents(folderColumn);
  resultsModel_ = model;
  const std::u16string caption = SearchTabCaption(
      criteria.name, QString::fromStdString(Text(UiText::SearchTabCaption)).toStdU16String());
  tabs_->setTabText(tabs_->indexOf(resultsStack_), QString::fromStdU16String(caption));
  tabs_->setCurrentWidget(resultsStack_);
  // Has to follow the assignment of resultsModel_: it gives the thumbnails the new model, or none,
  // in place of the old one, which is about to be deleted.
  ShowResultThumbnails(thumbnailAction_->isChecked());
  RefreshChecks();
  return true;
}

// The dialog is made at the first use and kept for later ones; the destructor deletes it.
void FileBrowserPage::OpenFind() {
  if (findDialog_ == nullptr) findDialog_ = new FindDialog(this);
  findDialog_->show();
  findDialog_->raise();
}

void FileBrowserPage::OpenSearch() {
  SearchDialog dialog(this);
  dialog.exec();
}

bool FileBrowserPage::ConfirmLeave() {
  // Leaving throws the scan's result away, whatever folder the list happens to show (an
  // empty one too): always ask while there is a result.
  if (!root_) return true;
  return AskYesNo(this, QString::fromUtf8(PRODUCT_NAME), UiText::ConfirmLeave);
}

// An empty text means that the scan ran to its end: the bar is hidden and scanComplete is set. The
// flag travels in source_ to the save dialog, so the notice and the save agree on whether the tree
// is partial.
void FileBrowserPage::ShowPartialNotice(const QString& text) {
  partialBar_->setText(text);
  source_.scanComplete = text.isEmpty();
  partialBar_->setVisible(!text.isEmpty());
}

void FileBrowserPage::OnNext() { StartSave(); }

void FileBrowserPage::StartSave() {
  // Tested before the wait below, so a save with nothing checked is turned down without delay.
  if (checks_->CheckedFileCount() == 0) {
    Warn(this, UiText::CheckFilesToSave);
    return;
  }
  // The report gives every saved file's verdict: the checks still running end first.
  FinishVerdictChecks();
  // The check marks stay as they are, whatever the save did, so the same selection can go
  // to another place.
  SaveDialog dialog(this, root_.get(), source_);
  dialog.exec();
}

void FileBrowserPage::ShowRowMenu(QTreeView* view, const QPoint& at) {
  CFileNode* node = NodeOf(view->indexAt(at));
  // A click below the last row finds no node, and folders have no menu.
  if (node == nullptr || node->IsFolder()) return;
  QMenu menu(this);
  QAction* preview = menu.addAction(T(UiText::PreviewFile));
  QAction* recover = menu.addAction(T(UiText::RecoverFile));
  recover->setObjectName(QStringLiteral("recoverFile"));
  // The position comes in viewport coordinates, hence the mapping through the viewport. A menu
  // closed without a choice returns null, which matches neither action.
  QAction* chosen = menu.exec(view->viewport()->mapToGlobal(at));
  if (chosen == recover) RecoverOneFile(node);
  if (chosen == preview) PreviewFile(node);
}

void FileBrowserPage::PreviewFile(CFileNode* node) {
  // A clip is read where it lies, however long: its first frame needs only its start and
  // its index.
  if (node != nullptr && node->GetProperties() != nullptr &&
      IsVideoName(QString::fromUtf16(node->GetProperties()->GetName())) &&
      NodeByteSource::Open(source_.device, node) != nullptr) {
    VideoPreviewDialog preview(this, source_.device, node,
                               MarkedName(node, QString::fromUtf16(node->GetProperties()->GetName())));
    preview.exec();
    return;
  }
  // A file with a video's name that cannot be opened as a byte source also arrives here, and is
  // treated like any other file from then on.
  if (const std::optional<UiText> refusal = PreviewRefusal(node)) {
    Inform(this, *refusal);
    return;
  }
  PreviewTempFolder& folder = PreviewTempFolder::Instance();
  if (!folder.IsValid()) {
    Inform(this, UiText::PreviewFailed);
    return;
  }
  const QString path = folder.NewFilePath();
  SaveOutcome outcome;
  {
    // The file is extracted to a temporary path by the same job that recovers a single file. The
    // outcome is copied out before the block ends, because the dialog is destroyed there, ahead of
    // the preview.
    SavingDialog loading(this, SaveJob::SaveOne(node, source_.device, path.toStdString()), true);
    loading.setWindowTitle(T(UiText::LoadingCaption));
    loading.exec();
    outcome = loading.Outcome();
  }
  if (!outcome.singleSaved) {
    // What was written of a failed file may have been kept under another name than `path`, so that
    // one is removed as well.
    for (const FileOutcome& failed : outcome.failed) {
      if (!failed.keptAs.empty()) PreviewTempFolder::Remove(QString::fromStdString(failed.keptAs));
    }
    PreviewTempFolder::Remove(path);
    // A user who cancelled the loading knows why there is no preview and gets no message.
    if (!outcome.cancelled) Inform(this, UiText::CannotPreview);
    return;
  }
  {
    PreviewDialog preview(this, path, MarkedName(node, QString::fromUtf16(node->GetProperties()->GetName())));
    preview.exec();
  }
  // The block above has destroyed the preview dialog by now, so the temporary file is removed only
  // after its viewer is gone.
  PreviewTempFolder::Remove(path);
}

void FileBrowserPage::RecoverOneFile(CFileNode* node) {
  IFileProperties* properties = node != nullptr ? node->GetProperties() : nullptr;
  if (properties == nullptr || node->IsFolder()) return;
  // Up to the first NUL: some carved names count their terminator in their length.
  const QString name = QString::fromUtf16(properties->GetName());
  const QString suffix = QFileInfo(name).suffix();
  QString filter = T(UiText::AllFilesFilter);
  if (!suffix.isEmpty()) {
    // The type is judged by extension alone, as the name does not stand for a file that could be
    // opened here. For "photo.jpg" the first filter ends in "(*.jpg)", and the one for all files
    // follows it.
    const QString type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment();
    filter = QStringLiteral("%1 (*.%2);;").arg(type, suffix) + filter;
  }
  // The writer never replaces an existing file (a recovered file must not destroy another),
  // so the dialog does not offer to: a name that exists fails with its reason.
  const QString path = QFileDialog::getSaveFileName(this, T(UiText::RecoverFile), name, filter, nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (path.isEmpty()) return;
  // The destination is checked before anything is written. The check gets the question about
  // saving to the source disk as a function, so that it can put it to the user itself.
  const DestinationVerdict verdict = CheckSingleFileDestination(
      path.toStdString(), source_.path, node, *source_.volume, [this] { return AskSaveOnSourceDisk(this); });
  if (!verdict.ok) {
    ShowDestinationRefusal(this, verdict);
    return;
  }
  SaveOutcome outcome;
  {
    SavingDialog saving(this, SaveJob::SaveOne(node, source_.device, path.toStdString()), true);
    saving.exec();
    outcome = saving.Outcome();
  }
  // Handled before the failure test, since a cancelled save is not reported as a failed one.
  if (outcome.cancelled) return;
  if (!outcome.singleSaved) {
    QString text = T(UiText::RecoverFailed);
    // The writer's own reason, when it gave one, goes on a second line under the general message.
    if (!outcome.failed.empty() && !outcome.failed.front().reason.empty())
      text += QStringLiteral("\n") + QString::fromStdString(outcome.failed.front().reason);
    WarnText(this, text);
    return;
  }
  Inform(this, UiText::RecoverCompleted);
}

}  // namespace velmora::gui
