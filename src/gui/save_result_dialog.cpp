#include "gui/save_result_dialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QUrl>
#include <QVBoxLayout>

#include "app/screens/file_tree_models.h"
#include "app/screens/save_result_text.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

constexpr int FOLDER_WIDTH = 420;

// Long paths lose their middle, so that the file's name and the reason stay in sight.
void FitPaths(QListWidget* list) {
  list->setTextElideMode(Qt::ElideMiddle);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace

SaveResultDialog::SaveResultDialog(QWidget* parent, const QString& folder, const SaveSummary& summary,
                                   const QStringList& damaged)
    : QDialog(parent), folder_(folder) {
  setObjectName(QStringLiteral("saveResultDialog"));
  setWindowTitle(T(UiText::ResultCaption));
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(10);
  auto* layout = new QVBoxLayout(this);
  // The counts of what was written, not of what was checked.
  const QStringList lines = SaveResultLines(summary);
  text_ = new QLabel(lines.join(QLatin1Char('\n')), this);
  text_->setObjectName(QStringLiteral("resultText"));
  text_->setFont(font);
  layout->addWidget(text_);
  auto* where = new QLabel(this);
  where->setFont(font);
  where->setToolTip(folder);
  const QString prefix = T(UiText::FilesSavedIn);
  where->setText(prefix + QFontMetrics(font).elidedText(folder, Qt::ElideMiddle, FOLDER_WIDTH));
  layout->addWidget(where);
  open_ = new QPushButton(T(UiText::OpenSavedPath), this);
  open_->setObjectName(QStringLiteral("openSavedPath"));
  connect(open_, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder_)); });
  layout->addWidget(open_, 0, Qt::AlignLeft);
  if (!damaged.isEmpty()) {
    // Each damaged file with the mark the browser gives it.
    damaged_ = new QListWidget(this);
    damaged_->setObjectName(QStringLiteral("damagedFiles"));
    FitPaths(damaged_);
    for (const QString& path : damaged) {
      auto* item = new QListWidgetItem(
          DamagedIcon(), path + QStringLiteral(" (") + T(UiText::DamagedMark) + QLatin1Char(')'), damaged_);
      item->setForeground(DamagedColour());
      item->setToolTip(path);
    }
    layout->addWidget(damaged_, 1);
  }
  if (!summary.failures.empty()) {
    // Under the line that counts them: each failed file with why.
    failed_ = new QListWidget(this);
    failed_->setObjectName(QStringLiteral("failedFiles"));
    FitPaths(failed_);
    failed_->addItems(SaveFailureLines(summary));
    for (int i = 0; i < failed_->count(); ++i) failed_->item(i)->setToolTip(failed_->item(i)->text());
    layout->addWidget(failed_, 1);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setText(T(UiText::Ok));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace velmora::gui
