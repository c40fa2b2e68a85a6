// "Find file by name": steps through the matching files of the browser.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

namespace velmora::gui {

class FileBrowserPage;

class FindDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FindDialog(FileBrowserPage* page);

  QLineEdit* NameEdit() const { return name_; }
  QCheckBox* MatchCaseBox() const { return matchCase_; }
  QCheckBox* WholeWordBox() const { return wholeWord_; }
  void FindNext();

 private:
  FileBrowserPage* page_;
  QLineEdit* name_;
  QCheckBox* matchCase_;
  QCheckBox* wholeWord_;
};

}  // namespace velmora::gui
