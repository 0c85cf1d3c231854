#pragma once
// Raising a window with the desktop's activation token that a later start of the program handed over: on
// Wayland the token goes to the compositor's activation request for the shown windows (never into the
// process environment, where Qt would look for it: other threads read the environment meanwhile, and the
// processes started later would inherit a token Qt left unused); on X11 it becomes the shown windows'
// _NET_STARTUP_ID, which the window manager's focus-stealing prevention reads, they are
// activated again, and the launcher's startup feedback is told that the start is complete.
#include <functional>
#include <string>

namespace velkora {

// Runs `raise`, which shows and raises the program's window, with `token` in effect (empty: just runs it).
void raiseWithActivationToken(const std::string& token, const std::function<void()>& raise);

}  // namespace velkora
