// The three roles the program plays, chosen by its first argument: none, the supervisor that
// starts and watches the worker; "-run", the worker with the window; "-report", the crash
// reporter the supervisor starts when the worker dies of a crash.
#pragma once

namespace velmora::gui {

int RunProcessRole(int argc, char** argv);

}  // namespace velmora::gui
