/*
 * Builds the dialog's widgets and keeps them in step with one AdvancedSettings object. A click on
 * the RAW switch or in the tree goes through a signal handler into settings_, and ShowState then
 * copies the resulting state back to the widgets, so the rules on what a click does stay out of
 * the GUI. Because writing to a widget fires the same signals, showing_ tells the handlers to
 * ignore them. The content check box stands apart: it has a value of its own outside settings_,
 * read in the constructor and written with the rest in accept.
 */
#include "gui/settings_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/screens/wizard_scan_options.h"
#include "gui/screen_fit.h"
#include "gui/texts.h"

namespace velmora::gui {
namespace {

constexpr int CATEGORY_ROLE = Qt::UserRole + 1;
// Holds the type's index within its category; -1 marks the category row itself, which is how
// ItemClicked tells the two kinds of row apart.
constexpr int TYPE_ROLE = Qt::UserRole + 2;

// A value other than the two named shows as unchecked.
Qt::CheckState ToQt(int32_t state) {
  switch (state) {
    case TREE_CHECKED:
      return Qt::Checked;
    case TREE_PARTIAL:
      return Qt::PartiallyChecked;
    default:
      return Qt::Unchecked;
  }
}

// Matches on the extension alone, so the name need not belong to a real file. The inner fromTheme
// is the fallback for a theme that has no icon for the exact type, only for its broader kind.
QIcon IconFor(const QString& fileName) {
  static const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent), settings_(WizardScanOptions()) {
  setObjectName(QStringLiteral("settingsDialog"));
  setWindowTitle(T(UiText::SettingsCaption));
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  auto* page = new QWidget(tabs);
  auto* pageLayout = new QVBoxLayout(page);
  rawEnabled_ = new QCheckBox(T(UiText::RecoverRaw), page);
  QFont bold = rawEnabled_->font();
  bold.setBold(true);
  rawEnabled_->setFont(bold);
  pageLayout->addWidget(rawEnabled_);
  auto* form = new QFormLayout();
  size_ = new QLineEdit(page);
  auto* sizeRow = new QHBoxLayout();
  sizeRow->addWidget(size_);
  sizeRow->addWidget(new QLabel(T(UiText::Bytes), page));
  form->addRow(T(UiText::MaximalFileSize), sizeRow);
  pageLayout->addLayout(form);
  rawOnly_ = new QCheckBox(T(UiText::RecoverRawOnly), page);
  rawOnly_->setFont(bold);
  pageLayout->addWidget(rawOnly_);
  pageLayout->addWidget(new QLabel(T(UiText::ExtraTypes), page));
  tree_ = new QTreeWidget(page);
  tree_->setHeaderHidden(true);
  pageLayout->addWidget(tree_, 1);
  tabs->addTab(page, T(UiText::RawPage));
  layout->addWidget(tabs, 1);
  // Outside the RAW page: the checks judge every file, carved or not.
  contentChecks_ = new QCheckBox(T(UiText::ContentChecks), this);
  contentChecks_->setObjectName(QStringLiteral("contentChecks"));
  contentChecks_->setToolTip(T(UiText::ContentChecksTip));
  contentChecks_->setChecked(WizardContentChecks());
  layout->addWidget(contentChecks_);

  // Rows are created in the order of Categories() and its types, and ShowState finds them again by
  // position, so sorting the tree would put states on the wrong rows. The tree is filled before
  // itemChanged is connected, so these setData calls reach no handler.
  const auto& categories = settings_.Categories();
  for (size_t c = 0; c < categories.size(); ++c) {
    auto* item = new QTreeWidgetItem(tree_, {QString::fromStdU16String(categories[c].name)});
    item->setData(0, CATEGORY_ROLE, static_cast<int>(c));
    item->setData(0, TYPE_ROLE, -1);
    item->setIcon(0, IconFor(QString::fromStdU16String(categories[c].sampleFile)));
    for (size_t t = 0; t < categories[c].types.size(); ++t) {
      const SettingsType& type = categories[c].types[t];
      auto* child = new QTreeWidgetItem(item, {QString::fromStdU16String(type.name)});
      child->setData(0, CATEGORY_ROLE, static_cast<int>(c));
      child->setData(0, TYPE_ROLE, static_cast<int>(t));
      // Only the extension matters here: "JPG" is looked up as "File.jpg".
      child->setIcon(0,
                     IconFor(QStringLiteral("File.") + QString::fromStdU16String(type.extension).toLower()));
    }
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(T(UiText::Ok));
  buttons->button(QDialogButtonBox::Cancel)->setText(T(UiText::Cancel));
  // A ResetRole button triggers neither accepted nor rejected, so it needs its own clicked
  // connection.
  QPushButton* defaults = buttons->addButton(T(UiText::Default), QDialogButtonBox::ResetRole);
  defaults->setObjectName(QStringLiteral("default"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
  connect(defaults, &QPushButton::clicked, this, &SettingsDialog::RestoreDefaults);

  // Refreshes everything, since ControlsEnabled is read again only in ShowState.
  connect(rawEnabled_, &QCheckBox::toggled, this, [this](bool on) {
    if (showing_) return;
    settings_.SetRawEnabled(on);
    ShowState();
  });
  connect(rawOnly_, &QCheckBox::toggled, this, [this](bool on) {
    if (!showing_) settings_.SetRawOnly(on);
  });
  // textEdited fires for typing but not for setText, so putting back the text that settings_
  // returns cannot loop and needs no showing_ test.
  connect(size_, &QLineEdit::textEdited, this, [this](const QString& text) {
    size_->setText(QString::fromStdString(settings_.SetMaxFileSizeText(text.toStdString())));
  });
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (!showing_) ItemClicked(item);
  });
  ShowState();
  FitToScreen(this, QSize(460, 520));
}

// The check state Qt has just put on the item is not read: settings_ decides what the click means,
// and ShowState overwrites the boxes of the whole tree. A row with category 1 and type 2 leads to
// ClickType(1, 2), one with category 1 and type -1 to ClickCategory(1).
void SettingsDialog::ItemClicked(QTreeWidgetItem* item) {
  const int category = item->data(0, CATEGORY_ROLE).toInt();
  const int type = item->data(0, TYPE_ROLE).toInt();
  if (type < 0) {
    settings_.ClickCategory(static_cast<size_t>(category));
  } else {
    settings_.ClickType(static_cast<size_t>(category), static_cast<size_t>(type));
  }
  ShowState();
}

// Keep it free of early returns: if showing_ stayed true, the check boxes and the tree would no
// longer change settings_.
void SettingsDialog::ShowState() {
  showing_ = true;
  rawEnabled_->setChecked(settings_.RawEnabled());
  rawOnly_->setChecked(settings_.RawOnly());
  // Skipped when the text is already right, because setText moves the cursor to the end and clears
  // the undo history.
  if (size_->text() != QString::number(settings_.MaxFileSize()))
    size_->setText(QString::number(settings_.MaxFileSize()));
  const bool enabled = settings_.ControlsEnabled();
  rawOnly_->setEnabled(enabled);
  size_->setEnabled(enabled);
  tree_->setEnabled(enabled);
  for (int c = 0; c < tree_->topLevelItemCount(); ++c) {
    QTreeWidgetItem* item = tree_->topLevelItem(c);
    item->setCheckState(0, ToQt(settings_.CategoryState(static_cast<size_t>(c))));
    for (int t = 0; t < item->childCount(); ++t)
      item->child(t)->setCheckState(
          0, ToQt(settings_.TypeState(static_cast<size_t>(c), static_cast<size_t>(t))));
  }
  showing_ = false;
}

// The content check box is not part of settings_, so it is set separately.
void SettingsDialog::RestoreDefaults() {
  settings_.Default();
  contentChecks_->setChecked(true);
  ShowState();
}

// Stores the values before QDialog::accept closes the dialog, so code that runs on its accepted
// signal or after exec() already sees them.
void SettingsDialog::accept() {
  settings_.WriteBack(WizardScanOptions());
  WizardContentChecks() = contentChecks_->isChecked();
  QDialog::accept();
}

}  // namespace velmora::gui
