#include "gui/save_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/destination_error.h"
#include "app/destination_space.h"
#include "app/format_byte_size.h"
#include "app/screens/destination_memory.h"
#include "app/screens/language_loader.h"
#include "app/screens/product_config.h"
#include "app/screens/save_job.h"
#include "app/screens/save_outcome_summary.h"
#include "filetree/file_system_node.h"
#include "gui/save_result_dialog.h"
#include "gui/saving_dialog.h"
#include "gui/screen_fit.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

// The cast keeps the value only for sizes below 2^63 bytes.
QString Size(uint64_t bytes) { return QString::fromStdString(FormatByteSize(static_cast<int64_t>(bytes))); }

// The folder the result window shows: the volume's own folder when one was saved, else the
// destination that holds them all.
QString ResultFolder(const SaveOutcome& outcome, const std::string& destination) {
  // An empty list falls through to the destination as well, so front() is reached only when there
  // is exactly one folder.
  if (outcome.folders.size() == 1) return QString::fromStdString(outcome.folders.front());
  return QString::fromStdString(destination);
}

}  // namespace

QString DestinationRefusalText(const DestinationVerdict& verdict) {
  switch (verdict.problem) {
    case DestinationProblem::None:
    case DestinationProblem::SameDisk:
      return {};
    case DestinationProblem::Path:
      return QString::fromUtf8(DestinationErrorText(verdict.code));
    case DestinationProblem::LargeFile:
      return T(UiText::LargeFileOnFat);
    case DestinationProblem::FreeSpace:
      return T(UiText::FreeSpaceShort);
  }
  return {};
}

void ShowDestinationRefusal(QWidget* parent, const DestinationVerdict& verdict) {
  const QString caption = QString::fromUtf8(PRODUCT_NAME);
  switch (verdict.problem) {
    case DestinationProblem::None:
    case DestinationProblem::SameDisk:
      return;
    case DestinationProblem::Path:
      // The code picks the kind of box as well as its text: a warning for some path problems,
      // plain information for the rest.
      if (DestinationErrorIsWarning(verdict.code)) {
        QMessageBox::warning(parent, caption, QString::fromUtf8(DestinationErrorText(verdict.code)));
      } else {
        QMessageBox::information(parent, caption, QString::fromUtf8(DestinationErrorText(verdict.code)));
      }
      return;
    case DestinationProblem::LargeFile:
      QMessageBox::warning(parent, caption, T(UiText::LargeFileOnFat));
      return;
    case DestinationProblem::FreeSpace:
      QMessageBox::warning(parent, caption, T(UiText::FreeSpaceShort));
      return;
  }
}

bool AskSaveOnSourceDisk(QWidget* parent) {
  // Only Yes gives true, so closing the box in another way counts as a refusal.
  return QMessageBox::warning(parent, QString::fromUtf8(PRODUCT_NAME), T(UiText::SameDiskQuestion),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

SaveDialog::SaveDialog(QWidget* parent, CFileNode* root, const SaveSource& source)
    : QDialog(parent), root_(root), source_(source) {
  setObjectName(QStringLiteral("saveDialog"));
  setWindowTitle(T(UiText::SavePathCaption));
  // The running counters of the whole tree: no walk.
  CheckCounters counters;
  if (root_->IsFileSystemNode()) static_cast<CFileSystemNode*>(root_)->GetCheckCounters(&counters);
  selectedCount_ = counters.checkedFileCount;
  requiredBytes_ = counters.checkedBytes;

  auto* layout = new QVBoxLayout(this);
  selected_ = new QLabel(
      QString::fromStdString(CountText(UiText::SavePathSelected, UiText::SavePathSelectedOne, selectedCount_))
          .arg(Size(requiredBytes_))
          .arg(selectedCount_),
      this);
  layout->addWidget(selected_);
  // The folder can be typed (or pasted), picked in the tree below, or chosen in the
  // desktop's own folder chooser, which has the bookmarks and the places.
  auto* pathRow = new QHBoxLayout();
  path_ = new QLineEdit(this);
  path_->setObjectName(QStringLiteral("savePath"));
  path_->setPlaceholderText(T(UiText::ChooseFolderFirst));
  pathRow->addWidget(path_, 1);
  browse_ = new QPushButton(T(UiText::BrowseFolder), this);
  browse_->setObjectName(QStringLiteral("browseFolder"));
  pathRow->addWidget(browse_);
  newFolder_ = new QPushButton(T(UiText::NewFolder), this);
  newFolder_->setObjectName(QStringLiteral("newFolder"));
  pathRow->addWidget(newFolder_);
  layout->addLayout(pathRow);
  tree_ = new QTreeView(this);
  tree_->setObjectName(QStringLiteral("saveFolderTree"));
  folders_ = new QFileSystemModel(this);
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folders_->setRootPath(QDir::rootPath());
  tree_->setModel(folders_);
  for (int column = 1; column < folders_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->setHeaderHidden(true);
  layout->addWidget(tree_, 1);
  space_ = new QLabel(this);
  space_->setObjectName(QStringLiteral("spaceLine"));
  layout->addWidget(space_);
  // Why the chosen folder cannot take the files: said here, and the window stays for
  // another choice.
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("destinationProblem"));
  problem_->setWordWrap(true);
  problem_->setForegroundRole(QPalette::BrightText);
  problem_->setAutoFillBackground(true);
  problem_->setBackgroundRole(QPalette::Dark);
  problem_->setMargin(6);
  problem_->setVisible(false);
  layout->addWidget(problem_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(T(UiText::Ok));
  buttons->button(QDialogButtonBox::Cancel)->setText(T(UiText::Cancel));
  connect(buttons, &QDialogButtonBox::accepted, this, &SaveDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SaveDialog::reject);
  layout->addWidget(buttons);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            // When the chosen folder disappears the tree moves its selection to a neighbour
            // by itself; that is no choice of the user's, and the chosen path stays.
            if (previous.isValid() && folders_->filePath(previous) == path_->text() &&
                !ChosenFolderExists(path_->text().toStdString())) {
              return;
            }
            if (!current.isValid()) return;
            Choose(folders_->filePath(current));
          });
  connect(path_, &QLineEdit::textEdited, this, [this](const QString& text) {
    Choose(text);
    const QModelIndex index = folders_->index(text);
    if (index.isValid()) {
      const QSignalBlocker quiet(tree_->selectionModel());
      tree_->setCurrentIndex(index);
      tree_->scrollTo(index);
    }
  });
  connect(browse_, &QPushButton::clicked, this, &SaveDialog::Browse);
  connect(newFolder_, &QPushButton::clicked, this, &SaveDialog::MakeFolder);
  // The last folder saved to, else the home folder.
  SetPath(DestinationStartFolder(ProfileSettings(), QDir::homePath()));
  UpdateSpace();
  FitToScreen(this, QSize(480, 520));
}

void SaveDialog::SetPath(const QString& path) {
  const QModelIndex index = folders_->index(path);
  if (index.isValid()) {
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
  }
  // A folder the model does not show (yet) is taken as it is.
  if (path_->text() != path) Choose(path);
}

void SaveDialog::Choose(const QString& path) {
  if (path_->text() != path) path_->setText(path);
  chosenExisted_ = ChosenFolderExists(path.toStdString());
  // OK waits for a folder that is there; what else it must be the checks at OK say.
  ok_->setEnabled(!path.isEmpty() && QFileInfo(path).isDir());
  ShowProblem(QString());
  UpdateSpace();
}

void SaveDialog::ShowProblem(const QString& text) {
  problem_->setText(text);
  problem_->setVisible(!text.isEmpty());
}

void SaveDialog::Browse() {
  const QString start = QFileInfo(path_->text()).isDir() ? path_->text() : QDir::homePath();
  const QString chosen = QFileDialog::getExistingDirectory(this, T(UiText::SavePathCaption), start);
  if (!chosen.isEmpty()) SetPath(chosen);
}

void SaveDialog::MakeFolder() {
  const QString parent = QFileInfo(path_->text()).isDir() ? path_->text() : QDir::homePath();
  bool ok = false;
  const QString name =
      QInputDialog::getText(this, T(UiText::NewFolder), T(UiText::NewFolderName), QLineEdit::Normal, {}, &ok)
          .trimmed();
  if (!ok || name.isEmpty()) return;
  CreateFolder(parent, name);
}

bool SaveDialog::CreateFolder(const QString& parent, const QString& name) {
  // One new folder inside `parent`: a name with a slash or a dot-only name makes none.
  const QString path = QDir(parent).filePath(name);
  if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..") ||
      !QDir(parent).mkdir(name)) {
    ShowProblem(T(UiText::NewFolderFailed).arg(path));
    return false;
  }
  SetPath(path);
  return true;
}

void SaveDialog::UpdateSpace() {
  const DestinationSpace space = MeasureDestinationSpace(path_->text().toStdString(), *source_.volume);
  space_->setText(
      T(UiText::SavePathSpace).arg(Size(requiredBytes_), Size(space.freeBytes), Size(space.totalBytes)));
}

void SaveDialog::accept() {
  const std::string destination = path_->text().toStdString();
  // The files go to the folder the user chose or nowhere: a folder that has gone is said so,
  // and the window stays for another choice.
  if (chosenExisted_ && !ChosenFolderExists(destination)) {
    ShowProblem(T(UiText::FolderGone).arg(path_->text()));
    return;
  }
  const DestinationVerdict verdict = CheckSaveDestinationAsking(
      destination, source_.path, root_, *source_.volume, [this] { return AskSaveOnSourceDisk(this); });
  if (!verdict.ok) {
    // The refusal is shown here with the figures above it; a "No" to the same-disk question
    // leaves the window as it was.
    ShowProblem(DestinationRefusalText(verdict));
    return;
  }
  RememberDestinationFolder(ProfileSettings(), path_->text());
  hide();
  SaveOutcome outcome;
  {
    SaveJob* job = SaveJob::SaveChecked(root_, source_.device, destination);
    // The report names the source as the command line does, and is "complete" only when the
    // scan read all of it.
    job->SetReportSource(source_.path, source_.scanComplete);
    SavingDialog saving(parentWidget(), job, false);
    saving.exec();
    outcome = saving.Outcome();
  }
  QStringList damaged;
  for (const std::string& path : outcome.damagedPaths) damaged << QString::fromStdString(path);
  SaveResultDialog result(parentWidget(), ResultFolder(outcome, destination),
                          SummaryOfOutcome(outcome, selectedCount_), damaged);
  result.exec();
  done(QDialog::Accepted);
}

}  // namespace velmora::gui
