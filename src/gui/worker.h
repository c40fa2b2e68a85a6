// The interactive program: the main window and its wizard.
#pragma once

namespace velmora::gui {

// Runs the wizard until its window closes; returns the exit status.
int RunWorker(int argc, char** argv);

}  // namespace velmora::gui
