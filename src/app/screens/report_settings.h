// Where crash reports are mailed: the profile's "SupportEmail". It is empty unless someone
// set it (a build for a support team, or the user), so that no report goes to an address
// that reads nothing; without it the reporter offers to save the report instead.
#pragma once

#include <QSettings>
#include <string>

namespace velmora {

inline constexpr const char* SUPPORT_EMAIL_KEY = "SupportEmail";

// The address, trimmed; empty when none is set.
std::string ReadSupportAddress(QSettings& settings);

}  // namespace velmora
