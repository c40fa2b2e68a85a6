// "Error Report Contents": the report's files with a check box each, to leave some out.
#pragma once

#include <QDialog>
#include <vector>

#include "crashreport/report_files.h"

class QTreeWidget;

namespace velmora::gui {

class ReportContentsDialog : public QDialog {
  Q_OBJECT
 public:
  // Edits the send flags of `entries` as the user checks and clears the rows.
  ReportContentsDialog(std::vector<ReportFileEntry>& entries, QWidget* parent = nullptr);

  QTreeWidget* List() const { return list_; }

 private:
  std::vector<ReportFileEntry>& entries_;
  QTreeWidget* list_ = nullptr;
};

}  // namespace velmora::gui
