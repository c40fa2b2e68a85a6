// Fixed facts about the product that the windows show.
#pragma once

#include <string>

namespace velmora {

inline constexpr const char* PRODUCT_NAME = "Velmora Card Recovery";
inline constexpr const char* BRAND_NAME = "Velmora";
// Where crash reports are mailed.
inline constexpr const char* SUPPORT_EMAIL = "crash-reports@velmora.example";
inline constexpr const char* SUPPORT_EMAIL_NAME = "Velmora Support";

// "MAJOR.MINOR" of the program's version.
std::string GetVersionText();
// The product name, a space and the version: the main window's caption.
std::string GetWindowTitle();

}  // namespace velmora
