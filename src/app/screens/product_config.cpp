/*
 * Builds the version text and the window title from the version macros and product name.
 */
#include "app/screens/product_config.h"

namespace velmora {

std::string GetVersionText() {
  return std::to_string(VELMORA_VERSION_MAJOR) + "." + std::to_string(VELMORA_VERSION_MINOR);
}

std::string GetWindowTitle() { return std::string(PRODUCT_NAME) + " " + GetVersionText(); }

}  // namespace velmora
