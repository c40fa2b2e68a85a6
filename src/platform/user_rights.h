// Who this process runs as, for messages that must say what is true for the user.
#pragma once

namespace velmora::platform {

// Effective user id 0.
bool IsSuperUser();

// errno values of a device that cannot be opened, told apart without system headers.
int ErrorNoMedium();  // ENOMEDIUM: a reader without a card
int ErrorBusy();      // EBUSY: held open exclusively by someone else

}  // namespace velmora::platform
