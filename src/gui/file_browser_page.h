// The second page: the found tree as folders and file lists, check marks, Find File and
// Search Files, and the summary of what is checked.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeView>
#include <memory>
#include <utility>
#include <vector>

#include "app/destination_volume.h"
#include "app/screens/browser_checks.h"
#include "app/screens/file_list_filter.h"
#include "app/screens/file_search.h"
#include "app/screens/file_tree_models.h"
#include "app/screens/verdict_checker.h"
#include "filetree/file_node.h"
#include "gui/save_dialog.h"
#include "gui/wizard_page.h"

namespace velmora::gui {

class FindDialog;
class ThumbnailView;

class FileBrowserPage : public WizardPage {
  Q_OBJECT
 public:
  // `device` (read by saves) must outlive the page; `sourcePath` names it for the same-disk
  // question.
  FileBrowserPage(MainWindow* window, TreePtr root, IStorageDev* device, std::string sourcePath);
  ~FileBrowserPage() override;

  bool ConfirmLeave() override;
  // The bar above the browser that says the scan was stopped; empty hides it.
  void ShowPartialNotice(const QString& text);
  QLabel* PartialBar() const { return partialBar_; }

  // The shown folder of the "Files" tab.
  CFileNode* CurrentFolder() const;
  void SelectFolder(CFileNode* folder);
  // The rows of the shown tab in view order.
  FileListModel* FilesModel() const { return filesModel_; }
  FileListModel* ResultsModel() const { return resultsModel_; }
  QTreeView* FolderView() const { return folders_; }
  QTreeView* FileView() const { return files_; }
  QTabWidget* Tabs() const { return tabs_; }
  ThumbnailView* Thumbnails() const { return thumbnails_; }
  // Shows the "Files" tab as thumbnails (or as the list again).
  void ShowThumbnails(bool on);
  // The search results' thumbnails, null before the first search.
  ThumbnailView* ResultThumbnails() const { return resultThumbnails_; }
  QString SummaryText() const { return summary_->text(); }
  QString LeftOutNote() const { return leftOut_->text(); }
  VerdictChecker* Verdicts() const { return verdictChecker_.get(); }
  CFileNode* Root() const { return root_.get(); }

  // Find File's step; the outcome says what the dialog shows.
  FindOutcome FindNext(const QString& text, bool matchCase, bool wholeWord);
  // Runs a search and shows its results tab; false when nothing was found (the message
  // has been shown).
  bool ShowSearchResults(const SearchCriteria& criteria, bool autoSelect, bool wholeCard = false);
  void SelectAll(bool checked);
  void Up();

  // "Save >": the destination window for every checked file.
  void StartSave();
  // The preview window for `node` (double-click, Enter, "Preview file"), on a temporary
  // copy that is deleted when the window closes.
  void PreviewFile(CFileNode* node);
  // "Recover file": `node` alone, to a file the user names.
  void RecoverOneFile(CFileNode* node);
  // The answers about destinations (the running system unless a test lends its own).
  void SetDestinationVolume(IDestinationVolume* volume) { source_.volume = volume; }

 protected:
  void OnNext() override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void UpdateSummary();
  void RefreshChecks();
  void OpenRow(QTreeView* view, const QModelIndex& index);
  QTreeView* MakeList();
  void SetListModel(QTreeView* view, FileListModel* model, bool withFolderColumn = false);
  void ShowResultThumbnails(bool on);
  // "Hide overwritten", "Deleted only" and the kinds on the tool bar, over both lists.
  void AddFilterActions();
  // The content checks of the files the tree left unjudged, on worker threads; their
  // verdicts come into the lists as they are ready.
  void StartVerdictChecks();
  void FinishVerdictChecks();
  void ApplyFilter();
  void OpenSearch();
  void OpenFind();
  FindOutcome FindInResults(const QString& text, bool matchCase, bool wholeWord);
  void SelectRow(QTreeView* view, FileListModel* model, CFileNode* node);
  void ShowRowMenu(QTreeView* view, const QPoint& at);

  TreePtr root_;
  CSystemDestinationVolume systemVolume_;
  SaveSource source_;
  std::unique_ptr<BrowserChecks> checks_;
  FolderTreeModel* folderModel_;
  QTreeView* folders_;
  QTabWidget* tabs_;
  QTreeView* files_;
  QStackedWidget* filesStack_;
  ThumbnailView* thumbnails_;
  QAction* thumbnailAction_;
  QTreeView* results_ = nullptr;
  QStackedWidget* resultsStack_ = nullptr;  // the results as a list or as thumbnails
  ThumbnailView* resultThumbnails_ = nullptr;
  FileListModel* filesModel_ = nullptr;
  FileListModel* resultsModel_ = nullptr;
  QLabel* summary_;
  // What the last Select All left out ("3 overwritten files were left out; ...").
  QLabel* leftOut_;
  FileListFilter filter_;
  std::unique_ptr<VerdictChecker> verdictChecker_;
  QAction* hideOverwritten_ = nullptr;
  QAction* deletedOnly_ = nullptr;
  QComboBox* kinds_ = nullptr;
  // The legend's labels with the colour each takes from the palette in force.
  std::vector<std::pair<QLabel*, QColor (*)()>> legend_;
  QLabel* partialBar_;
  QAction* up_;
  FileFinder finder_;
  FindDialog* findDialog_ = nullptr;
};

}  // namespace velmora::gui
