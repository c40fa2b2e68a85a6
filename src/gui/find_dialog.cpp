/*
 * Gathers a name and two matching options and passes them to the page, which does the searching
 * and remembers how far it has got. The dialog holds no search position of its own: each press
 * reads the fields afresh and turns the returned outcome into either silence or a message.
 */
#include "gui/find_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/file_browser_page.h"
#include "gui/texts.h"

namespace velmora::gui {

FindDialog::FindDialog(FileBrowserPage* page) : QDialog(page), page_(page) {
  setObjectName(QStringLiteral("findDialog"));
  setWindowTitle(T(UiText::FindCaption));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  name_ = new QLineEdit(this);
  form->addRow(T(UiText::FindName), name_);
  layout->addLayout(form);
  matchCase_ = new QCheckBox(T(UiText::MatchCase), this);
  wholeWord_ = new QCheckBox(T(UiText::WholeWord), this);
  layout->addWidget(matchCase_);
  layout->addWidget(wholeWord_);
  auto* buttons = new QHBoxLayout();
  auto* next = new QPushButton(T(UiText::FindNext), this);
  // Enter in the name field triggers this button, so a search can be stepped along from the
  // keyboard.
  next->setDefault(true);
  auto* close = new QPushButton(T(UiText::Close), this);
  buttons->addStretch(1);
  buttons->addWidget(next);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(next, &QPushButton::clicked, this, &FindDialog::FindNext);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void FindDialog::FindNext() {
  switch (page_->FindNext(name_->text(), matchCase_->isChecked(), wholeWord_->isChecked())) {
    case FindOutcome::Found:
      // Leaves before the lines after the switch, so a hit does not reselect the text or pull the
      // focus back here.
      return;
    // The dialog stays open with its text, ready to be mended and tried again.
    case FindOutcome::NoMore:
      Inform(this, UiText::NoMoreFilesFound);
      break;
    case FindOutcome::NoneFound:
    case FindOutcome::InvalidText:
      Inform(this, UiText::NoFilesFound);
      break;
  }
  name_->selectAll();
  name_->setFocus();
}

}  // namespace velmora::gui
