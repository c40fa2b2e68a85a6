/*
 * Builds the frame around a wizard page and routes its buttons. Derived pages fill Body() and the
 * toolbar and implement OnNext, while Back goes through OnBack, which asks ConfirmLeave before the
 * window drops the page.
 */
#include "gui/wizard_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/screens/product_config.h"
#include "gui/main_window.h"
#include "gui/texts.h"

namespace velmora::gui {

WizardPage::WizardPage(MainWindow* window) : QWidget(window), window_(window) {
  auto* layout = new QVBoxLayout(this);

  header_ = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(header_);
  auto* titles = new QVBoxLayout();
  auto* title = new QLabel(QString::fromUtf8(PRODUCT_NAME), header_);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  // Scales the user's own font instead of fixing a size: 10 points become 14.
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  title->setFont(titleFont);
  description_ = new QLabel(header_);
  description_->setObjectName(QStringLiteral("description"));
  titles->addWidget(title);
  titles->addWidget(description_);
  headerLayout->addLayout(titles, 1);
  layout->addWidget(header_);

  toolBar_ = new QToolBar(this);
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(toolBar_);

  body_ = new QWidget(this);
  // The body alone has a stretch factor, so it takes the spare height.
  layout->addWidget(body_, 1);

  auto* buttons = new QHBoxLayout();
  auto* help = new QPushButton(T(UiText::HelpButton), this);
  help->setObjectName(QStringLiteral("help"));
  help->setShortcut(QKeySequence(Qt::Key_F1));
  help_ = help;
  back_ = new QPushButton(T(UiText::BackButton), this);
  back_->setObjectName(QStringLiteral("back"));
  back_->setToolTip(T(UiText::BackTip));
  next_ = new QPushButton(T(UiText::NextButton), this);
  next_->setObjectName(QStringLiteral("next"));
  next_->setToolTip(T(UiText::NextTip));
  next_->setDefault(true);
  buttons->addWidget(help);
  buttons->addStretch(1);
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  layout->addLayout(buttons);

  // The lambdas call the virtual methods at click time, when the derived page is complete; OnNext
  // has no body in this class.
  connect(next_, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(back_, &QPushButton::clicked, this, [this] { OnBack(); });
  // No web pages of the project's own exist yet: Help says what to do on this screen.
  connect(help, &QPushButton::clicked, this, [this] { Inform(this, UiText::HelpText); });
}

// Creates the button on the first call and returns the same one afterwards; until then
// LanguageButton() is null. It lands at the right of the header, since the titles take the spare
// width.
QToolButton* WizardPage::AddLanguageButton() {
  if (language_ == nullptr) {
    language_ = new QToolButton(header_);
    language_->setObjectName(QStringLiteral("language"));
    header_->layout()->addWidget(language_);
  }
  return language_;
}

// Done on each showing rather than in the constructor, because derived pages add their actions
// later. An action without a widget is skipped.
void WizardPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  for (QAction* action : toolBar_->actions()) {
    if (QWidget* button = toolBar_->widgetForAction(action)) button->setFocusPolicy(Qt::TabFocus);
  }
}

void WizardPage::OnBack() {
  if (ConfirmLeave()) window_->PopPage();
}

}  // namespace velmora::gui
