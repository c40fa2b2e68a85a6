/*
 * Shows modal message boxes for entries of the string table; Warn looks up its text and hands it
 * to WarnText, and AskYesNo blocks until answered, with Escape counting as No.
 */
#include "gui/texts.h"

#include <QMessageBox>

#include "app/screens/product_config.h"

namespace velmora::gui {

void Inform(QWidget* parent, UiText text) {
  QMessageBox::information(parent, QString::fromUtf8(PRODUCT_NAME), T(text));
}

void Warn(QWidget* parent, UiText text) { WarnText(parent, T(text)); }

void WarnText(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QString::fromUtf8(PRODUCT_NAME), text);
}

bool AskYesNo(QWidget* parent, const QString& caption, UiText question) {
  return QMessageBox::question(parent, caption, T(question), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace velmora::gui
