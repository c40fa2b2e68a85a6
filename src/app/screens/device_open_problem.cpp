/*
 * Turns the error number of a failed open into a text for the user and a flag telling whether more
 * rights would help.
 */
#include "app/screens/device_open_problem.h"

#include "platform/errno_text.h"
#include "platform/user_rights.h"

namespace velmora {

DeviceOpenProblem DescribeDeviceOpenProblem(int error, bool superUser) {
  // Both refusals count as missing rights, but a superuser has no more to gain, so the flag is
  // false there.
  if (error == platform::ErrorAccessDenied() || error == platform::ErrorPermission()) {
    if (superUser) return {UiText::RefusedEvenToRoot, false};
    return {UiText::NeedsPermission, true};
  }
  if (error == platform::ErrorNoMedium()) return {UiText::NoCardInReader, false};
  if (error == platform::ErrorBusy()) return {UiText::DeviceInUse, false};
  return {UiText::DeviceCannotOpen, false};
}

std::string DeviceOpenProblemText(int error, bool superUser) {
  std::string text = Text(DescribeDeviceOpenProblem(error, superUser).text);
  if (const size_t at = text.find("%1"); at != std::string::npos)
    text.replace(at, 2, platform::ErrnoText(error));
  return text;
}

}  // namespace velmora
