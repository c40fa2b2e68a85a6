// Where the destination window starts: the folder the last save went to, kept in the user's
// settings, while it is still a folder; else the home folder.
#pragma once

#include <QSettings>
#include <QString>

namespace velmora {

// The folder to start in: the remembered one if it is still a folder, else `home`.
QString DestinationStartFolder(QSettings& settings, const QString& home);
// Remembers `folder` as the last destination.
void RememberDestinationFolder(QSettings& settings, const QString& folder);

}  // namespace velmora
