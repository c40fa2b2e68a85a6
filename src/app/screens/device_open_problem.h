// What the device page says of a disk it cannot open, true for the user as they are: a user
// without the right is offered it; root is never told to be root; a reader without a card and
// a device in use say so, and what to do.
#pragma once

#include <string>

#include "app/screens/ui_text.h"

namespace velmora {

struct DeviceOpenProblem {
  UiText text = UiText::DeviceCannotOpen;  // "%1" is the system's text for the error
  // Restarting with the right to read devices (pkexec) would open it.
  bool rightWouldHelp = false;
};

DeviceOpenProblem DescribeDeviceOpenProblem(int error, bool superUser);

// The problem's text, the system's text for `error` filled in where it is wanted.
std::string DeviceOpenProblemText(int error, bool superUser);

}  // namespace velmora
