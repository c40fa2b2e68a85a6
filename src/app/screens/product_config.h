// Fixed facts about the product that the windows show.
#pragma once

#include <string>

namespace velmora {

inline constexpr const char* PRODUCT_NAME = "Velmora Card Recovery";
inline constexpr const char* BRAND_NAME = "Velmora";
// The name crash reports are mailed to; the address is a setting (report_settings.h).
inline constexpr const char* SUPPORT_EMAIL_NAME = "Velmora Support";

// "MAJOR.MINOR" of the program's version.
std::string GetVersionText();
// The product name, a space and the version: the main window's caption.
std::string GetWindowTitle();

}  // namespace velmora
