#include "gui/save_result_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

#include "app/screens/file_tree_models.h"
#include "app/screens/save_result_text.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

// The widest the folder path may get, in pixels, before its middle is cut out.
constexpr int FOLDER_WIDTH = 420;

// A row "FOLDER/NAME: REASON" (or "FOLDER/NAME (damaged)") drawn so that the file's name and
// what follows stay whole: only the folder part loses its middle when the row is too wide.
// The row's text and tooltip keep the whole line.
class NameKeepingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString line = opt.text;
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QRect textRect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(2, 0, -2, 0);
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(
        opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    if (index.data(Qt::ForegroundRole).canConvert<QBrush>() && !(opt.state & QStyle::State_Selected)) {
      painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
    }
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      FitLine(line, opt.fontMetrics, textRect.width()));
    painter->restore();
  }

  // `line` fitted into `width`: the folder part elided in its middle, the name and the rest
  // whole; only when even those do not fit is their end elided.
  static QString FitLine(const QString& line, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(line) <= width) return line;
    const int nameEnd = NameEnd(line);
    const int slash = static_cast<int>(line.lastIndexOf(QLatin1Char('/'), nameEnd - 1));
    if (slash <= 0) return metrics.elidedText(line, Qt::ElideRight, width);
    const QString folder = line.left(slash + 1);
    const QString tail = line.mid(slash + 1);
    const int tailWidth = metrics.horizontalAdvance(tail);
    const int ellipsis = metrics.horizontalAdvance(QStringLiteral("…/"));
    if (tailWidth + ellipsis >= width)
      return metrics.elidedText(QStringLiteral("…/") + tail, Qt::ElideRight, width);
    return metrics.elidedText(folder, Qt::ElideMiddle, width - tailWidth) + tail;
  }

 private:
  // Where the path of a row ends: before the first ": " (a reason follows, which may hold
  // more of them) or the last " (" (the damaged mark).
  static int NameEnd(const QString& line) {
    qsizetype at = line.indexOf(QStringLiteral(": "));
    if (at <= 0) at = line.lastIndexOf(QStringLiteral(" ("));
    return static_cast<int>(at > 0 ? at : line.size());
  }
};

void FitPaths(QListWidget* list) {
  list->setItemDelegate(new NameKeepingDelegate(list));
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace

QString FitSavedPathLine(const QString& line, const QFontMetrics& metrics, int width) {
  return NameKeepingDelegate::FitLine(line, metrics, width);
}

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
