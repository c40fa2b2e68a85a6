/*
 * Shows how a save ended. Everything is built in the constructor from the outcome and the figures
 * passed in, and the outcome itself is not kept. Later only the open button does any work, using
 * the stored folder path.
 */
#include "gui/save_result_dialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QUrl>
#include <QVBoxLayout>

#include "app/format_byte_size.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

// The widest the folder path may get, in pixels, before its middle is cut out.
constexpr int FOLDER_WIDTH = 420;

}  // namespace

SaveResultDialog::SaveResultDialog(QWidget* parent, const QString& folder, uint32_t selectedCount,
                                   uint64_t requiredBytes, const SaveOutcome& outcome)
    : QDialog(parent), folder_(folder) {
  setObjectName(QStringLiteral("saveResultDialog"));
  setWindowTitle(T(UiText::ResultCaption));
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(10);
  auto* layout = new QVBoxLayout(this);
  QStringList lines;
  lines << T(outcome.cancelled ? UiText::SaveCancelled : UiText::SaveCompleted);
  // A cancelled run shows only its first line, without counts.
  if (!outcome.cancelled) {
    // The counts of the checked files, as the destination window showed them.
    lines << T(UiText::FilesRecovered).arg(selectedCount);
    lines << T(UiText::TotalRecovered)
                 .arg(QString::fromStdString(FormatByteSize(static_cast<int64_t>(requiredBytes))));
  }
  text_ = new QLabel(lines.join(QLatin1Char('\n')), this);
  text_->setObjectName(QStringLiteral("resultText"));
  text_->setFont(font);
  layout->addWidget(text_);
  auto* where = new QLabel(this);
  where->setFont(font);
  where->setToolTip(folder);
  // The width limit covers the path alone, not this prefix. The tooltip keeps the whole path
  // readable when the label shortens it.
  const QString prefix = T(UiText::FilesSavedIn);
  where->setText(prefix + QFontMetrics(font).elidedText(folder, Qt::ElideMiddle, FOLDER_WIDTH));
  layout->addWidget(where);
  open_ = new QPushButton(T(UiText::OpenSavedPath), this);
  open_->setObjectName(QStringLiteral("openSavedPath"));
  // The click comes after the constructor has returned, so the handler reads the member folder_
  // and not the reference parameter.
  connect(open_, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder_)); });
  layout->addWidget(open_, 0, Qt::AlignLeft);
  // Independent of the cancelled flag: a cancelled run that had failures lists them too. Without
  // failures failed_ stays null.
  if (!outcome.failed.empty()) {
    auto* heading = new QLabel(T(UiText::FilesNotSaved).arg(outcome.failed.size()), this);
    layout->addWidget(heading);
    failed_ = new QListWidget(this);
    failed_->setObjectName(QStringLiteral("failedFiles"));
    for (const FileOutcome& file : outcome.failed) {
      // One row per file, its path and then the reason.
      failed_->addItem(QString::fromStdString(file.path) + QStringLiteral(": ") +
                       QString::fromStdString(file.reason));
    }
    layout->addWidget(failed_, 1);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setText(T(UiText::Ok));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace velmora::gui
