/*
 * Looks the address up afresh on each call, keeping no copy.
 */
#include "app/screens/report_settings.h"

namespace velmora {

std::string ReadSupportAddress(QSettings& settings) {
  return settings.value(QString::fromUtf8(SUPPORT_EMAIL_KEY), QString()).toString().trimmed().toStdString();
}

}  // namespace velmora
