// "Advanced Setting": the RAW page over the process's scan options.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTreeWidget>

#include "app/screens/advanced_settings.h"

namespace velmora::gui {

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SettingsDialog(QWidget* parent);

  void accept() override;
  void RestoreDefaults();
  QCheckBox* RawEnabledBox() const { return rawEnabled_; }
  QCheckBox* RawOnlyBox() const { return rawOnly_; }
  QCheckBox* ContentChecksBox() const { return contentChecks_; }
  QLineEdit* SizeEdit() const { return size_; }
  QTreeWidget* TypeTree() const { return tree_; }

 private:
  void ShowState();
  void ItemClicked(QTreeWidgetItem* item);

  // The state being edited; the widgets only display it, except for contentChecks_, which holds
  // its own value until accept.
  AdvancedSettings settings_;
  QCheckBox* rawEnabled_;
  QCheckBox* rawOnly_;
  QCheckBox* contentChecks_;
  QLineEdit* size_;
  QTreeWidget* tree_;
  // True while ShowState writes to the widgets, so that the toggled and itemChanged handlers do
  // not take its changes for the user's.
  bool showing_ = false;
};

}  // namespace velmora::gui
