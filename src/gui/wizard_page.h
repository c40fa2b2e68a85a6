// The frame every wizard page shares: a header (title, description, optional language
// button), a toolbar, the page's own body, and the wizard buttons (Next, Back, Help).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace velmora::gui {

class MainWindow;

class WizardPage : public QWidget {
  Q_OBJECT
 public:
  explicit WizardPage(MainWindow* window);

  // Whether the user may leave the page (Back, closing the window); may ask.
  virtual bool ConfirmLeave() { return true; }

  QPushButton* NextButton() const { return next_; }
  QPushButton* BackButton() const { return back_; }
  QPushButton* HelpButton() const { return help_; }
  QToolBar* ToolBar() const { return toolBar_; }
  QToolButton* LanguageButton() const { return language_; }

 protected:
  void SetDescription(const QString& text) { description_->setText(text); }
  // Shows the language button in the header.
  QToolButton* AddLanguageButton();
  QWidget* Body() const { return body_; }
  MainWindow* Window() const { return window_; }

  virtual void OnNext() = 0;
  virtual void OnBack();
  // Lets Tab reach the toolbar's buttons, which a toolbar leaves to the mouse.
  void showEvent(QShowEvent* event) override;

 private:
  MainWindow* window_;
  QLabel* description_;
  QToolBar* toolBar_;
  QWidget* body_;
  QPushButton* next_;
  QPushButton* back_;
  QPushButton* help_;
  QToolButton* language_ = nullptr;
  QWidget* header_;
};

}  // namespace velmora::gui
