// "Search Files": a name or mask and optional type, date, size and other criteria.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "app/screens/file_search.h"

namespace velmora::gui {

class FileBrowserPage;

class SearchDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SearchDialog(FileBrowserPage* page);

  QLineEdit* NameEdit() const { return name_; }
  QCheckBox* AutoSelectBox() const { return autoSelect_; }
  // The criteria as the dialog's controls give them now.
  SearchCriteria Criteria() const;
  void accept() override;

 private:
  void KeepForAnotherTry();

  FileBrowserPage* page_;
  QLineEdit* name_;
  QCheckBox* autoSelect_;
  QComboBox* location_;
  QGroupBox* type_;
  QComboBox* typeList_;
  QGroupBox* date_;
  QComboBox* dateWhich_;
  QRadioButton* lastMonths_;
  QRadioButton* lastDays_;
  QRadioButton* range_;
  QSpinBox* months_;
  QSpinBox* days_;
  QDateTimeEdit* from_;
  QDateTimeEdit* to_;
  QGroupBox* size_;
  QComboBox* sizeWhich_;
  QSpinBox* kilobytes_;
  QCheckBox* caseSensitive_;
  QCheckBox* includeEncrypted_;
};

}  // namespace velmora::gui
