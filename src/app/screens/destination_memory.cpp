#include "app/screens/destination_memory.h"

#include <QFileInfo>

namespace velmora {
namespace {

const char* const LAST_DESTINATION_KEY = "lastSaveFolder";

}  // namespace

QString DestinationStartFolder(QSettings& settings, const QString& home) {
  QString last = settings.value(LAST_DESTINATION_KEY).toString();
  // A folder removed or unmounted since (a USB disk taken away) is not offered.
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return home;
}

void RememberDestinationFolder(QSettings& settings, const QString& folder) {
  settings.setValue(LAST_DESTINATION_KEY, folder);
  settings.sync();
}

}  // namespace velmora
