/*
 * Keeps the wizard's scan settings in function-local statics, handed out by reference.
 */
#include "app/screens/wizard_scan_options.h"

namespace velmora {

ScanOptions& WizardScanOptions() {
  static ScanOptions options;
  return options;
}

bool& WizardContentChecks() {
  static bool on = true;
  return on;
}

}  // namespace velmora
