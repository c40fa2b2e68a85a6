// The string table as the widgets take it.
#pragma once

#include <QString>
#include <QWidget>

#include "app/screens/ui_text.h"

namespace velmora::gui {

inline QString T(UiText id) { return QString::fromStdString(Text(id)); }

// A message box with the product name as its caption.
void Inform(QWidget* parent, UiText text);
void Warn(QWidget* parent, UiText text);
void WarnText(QWidget* parent, const QString& text);
// Yes and No, No the default; true on Yes.
bool AskYesNo(QWidget* parent, const QString& caption, UiText question);

}  // namespace velmora::gui
