// The saving result: completed or cancelled, the counts of the checked files, where the
// files went (with a button that opens the folder in the desktop's file manager), and the
// files that could not be saved.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <cstdint>

#include "app/save_job.h"

namespace velmora::gui {

class SaveResultDialog : public QDialog {
  Q_OBJECT
 public:
  SaveResultDialog(QWidget* parent, const QString& folder, uint32_t selectedCount, uint64_t requiredBytes,
                   const SaveOutcome& outcome);

  QString Text() const { return text_->text(); }
  QString Folder() const { return folder_; }
  // Null when every file was saved.
  QListWidget* FailedList() const { return failed_; }
  QPushButton* OpenButton() const { return open_; }

 private:
  QString folder_;
  QLabel* text_;
  QListWidget* failed_ = nullptr;
  QPushButton* open_;
};

}  // namespace velmora::gui
