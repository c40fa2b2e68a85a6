// The destination window of "Save >": how much is checked, the chosen folder (typed, picked in
// a tree of the system's folders, or chosen in the desktop's folder chooser; a new folder can
// be made), and the space of its file system. It starts in the folder of the last save. OK is
// enabled once the chosen folder exists; it runs the destination checks in their order (the
// first failure is said inside the window, which stays for another choice, with nothing
// written), then the saving window and the result window.
#pragma once

#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <string>

#include "app/destination_volume.h"
#include "app/save_destination.h"
#include "filetree/file_node.h"

namespace velmora {
class IStorageDev;
}

namespace velmora::gui {

// What a save reads from and asks about: the scanned device, its path (for the same-disk
// question) and the system's answers about destinations.
struct SaveSource {
  IStorageDev* device = nullptr;
  std::string path;
  IDestinationVolume* volume = nullptr;
  bool scanComplete = true;  // false when the scan was stopped: the report says so
};

// The message of a refused destination (empty for a "No" to the same-disk question, which
// was its own message).
QString DestinationRefusalText(const DestinationVerdict& verdict);
// Shows the message of a refused destination (nothing for a "No" to the same-disk
// question, which was its own message).
void ShowDestinationRefusal(QWidget* parent, const DestinationVerdict& verdict);
// The same-disk question, No the default; true on Yes.
bool AskSaveOnSourceDisk(QWidget* parent);

class SaveDialog : public QDialog {
  Q_OBJECT
 public:
  // `root` is the root of all trees, with its check marks.
  SaveDialog(QWidget* parent, CFileNode* root, const SaveSource& source);

  void accept() override;
  // Chooses `path` as if picked in the folder tree.
  void SetPath(const QString& path);
  QString Path() const { return path_->text(); }
  QString SelectedText() const { return selected_->text(); }
  QString SpaceText() const { return space_->text(); }
  QTreeView* FolderTree() const { return tree_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* NewFolderButton() const { return newFolder_; }
  QPushButton* BrowseButton() const { return browse_; }
  QLineEdit* PathField() const { return path_; }
  // Why the chosen folder was refused or could not be made; empty when nothing is wrong.
  QString ProblemText() const { return problem_->isVisible() ? problem_->text() : QString(); }
  // Makes folder `name` inside `parent` and chooses it; false (said in the window) when it
  // cannot be made.
  bool CreateFolder(const QString& parent, const QString& name);

 private:
  // Holds `path` as the destination (only the user changes it) and shows its space.
  void Choose(const QString& path);
  void UpdateSpace();
  void ShowProblem(const QString& text);
  // The desktop's folder chooser, started at the chosen folder.
  void Browse();
  // Asks for a name and makes that folder inside the chosen one.
  void MakeFolder();

  CFileNode* root_;
  SaveSource source_;
  uint32_t selectedCount_ = 0;
  uint64_t requiredBytes_ = 0;
  QLabel* selected_;
  QLineEdit* path_;
  QTreeView* tree_;
  QFileSystemModel* folders_;
  QLabel* space_;
  QLabel* problem_;
  QPushButton* browse_;
  QPushButton* newFolder_;
  QPushButton* ok_;
  // The chosen folder existed when it was chosen: if it is gone at OK, the user is told and
  // chooses again. (A typed path that never existed goes to the path checks as it is.)
  bool chosenExisted_ = false;
};

}  // namespace velmora::gui
