// The interactive program: the main window and its wizard.
#pragma once

#include <optional>

#include "app/screens/privileged_restart.h"

namespace velmora::gui {

// The wizard's settings at start: every carving type selected. No
// application display name is set: the desktop would append it to every window title, and
// the main window's title already starts with the product's name.
void SetUpWizardProcess();

// Runs the wizard until its window closes; returns the exit status. A worker restarted with
// the right to read devices selects `choice` on its first page.
int RunWorker(int argc, char** argv, const std::optional<DeviceChoice>& choice = std::nullopt);

}  // namespace velmora::gui
