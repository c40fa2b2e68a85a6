// The saving result: completed or stopped, how many files were saved, damaged, not saved
// (with why) and never reached, where the files went (with a button that opens the folder
// in the desktop's file manager).
#pragma once

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/save_summary.h"

namespace velmora::gui {

// A row of the result's lists ("FOLDER/NAME: REASON", "FOLDER/NAME (damaged)") as it is drawn
// in `width` pixels: the folder part loses its middle, the file's name and what follows stay.
QString FitSavedPathLine(const QString& line, const QFontMetrics& metrics, int width);

class SaveResultDialog : public QDialog {
  Q_OBJECT
 public:
  // `damaged` names the saved files that are damaged, listed under their count.
  SaveResultDialog(QWidget* parent, const QString& folder, const SaveSummary& summary,
                   const QStringList& damaged = {});

  QString Text() const { return text_->text(); }
  QString Folder() const { return folder_; }
  // Null when no file failed.
  QListWidget* FailedList() const { return failed_; }
  // Null when no saved file is damaged.
  QListWidget* DamagedList() const { return damaged_; }
  QPushButton* OpenButton() const { return open_; }

 private:
  QString folder_;
  QLabel* text_;
  QListWidget* failed_ = nullptr;
  QListWidget* damaged_ = nullptr;
  QPushButton* open_;
};

}  // namespace velmora::gui
