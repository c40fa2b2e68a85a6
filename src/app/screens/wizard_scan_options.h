// The scan options of the wizard's session: every process starts from the defaults, the
// Advanced Settings dialog edits them, and each scan the wizard starts takes a copy of them
// into a context of its own (a scan already running keeps the options it started with).
#pragma once

#include "scan/scan_options.h"

namespace velmora {

// The one record of the wizard's process, made with the defaults on first use. Only the
// interface thread touches it.
ScanOptions& WizardScanOptions();

// Whether the wizard's next scans check each file's content for its verdict (on by default;
// the Advanced Settings dialog switches it). Only the interface thread touches it.
bool& WizardContentChecks();

}  // namespace velmora
