/*
 * Shows the report's files as rows with check boxes and writes each change of a box straight into
 * the caller's entries. Row number and entry index are the same, and the handlers rely on that to
 * find the entry for a row. Closing the dialog therefore has nothing to save, and there is no way
 * to take the changes back as a whole.
 */
#include "gui/report_contents_dialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/screens/ui_text.h"
#include "gui/screen_fit.h"

namespace velmora::gui {
namespace {

QString Q(UiText id) { return QString::fromStdString(Text(id)); }

}  // namespace

// The vector is held by reference: it must outlive the dialog and keep its order while the dialog
// is open. The list must stay unsorted for the same reason.
ReportContentsDialog::ReportContentsDialog(std::vector<ReportFileEntry>& entries, QWidget* parent)
    : QDialog(parent), entries_(entries) {
  setWindowTitle(Q(UiText::ReportContentsCaption));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q(UiText::ReportUncheck), this));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("reportFiles"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({Q(UiText::ReportColumnName), Q(UiText::ReportColumnDescription),
                          Q(UiText::ReportColumnType), Q(UiText::ReportColumnSize)});
  for (const ReportFileEntry& entry : entries_) {
    // Any kind other than Dump is described as a log file.
    const bool dump = entry.kind == ReportFileKind::Dump;
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, QFileInfo(QString::fromStdString(entry.path)).fileName());
    row->setText(1, Q(dump ? UiText::ReportDumpFile : UiText::ReportLogFile));
    row->setText(2, Q(dump ? UiText::ReportDmpFile : UiText::ReportTextDocument));
    row->setText(3,
                 QLocale::system().toString(static_cast<qlonglong>(entry.sizeKiB)) + QStringLiteral(" KB "));
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    row->setCheckState(0, entry.send ? Qt::Checked : Qt::Unchecked);
  }
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Connected after the rows are filled, because setting their texts and check states emits
  // itemChanged too. Changes outside column 0, which holds the box, are ignored.
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
    const int index = list_->indexOfTopLevelItem(row);
    if (column != 0 || index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
    entries_[static_cast<size_t>(index)].send = row->checkState(0) == Qt::Checked;
  });
  // The file opens in the program the desktop associates with it.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row, int) {
    const int index = list_->indexOfTopLevelItem(row);
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromStdString(entries_[static_cast<size_t>(index)].path)));
  });
  layout->addWidget(list_);
  layout->addWidget(new QLabel(Q(UiText::ReportDoubleClick), this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // A Close button has the reject role, so its click arrives as rejected(). It is taken as accept,
  // though the flags stay changed whichever way the dialog ends.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
  layout->addWidget(buttons);
  FitToScreen(this, QSize(560, 260));
}

}  // namespace velmora::gui
