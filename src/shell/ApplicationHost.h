#pragma once
// What the shell needs of the windowing side: the dock entry, the menu-bar item, the settings window,
// modal alerts, a watched file descriptor on the main loop and the end of the process. The Qt
// application implements it; tests record the calls.
#include <functional>
#include <string>
#include <vector>

#include "shell/AppPresentation.h"

namespace velkora {

struct ModalAlert {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;  // the first is the default
};

class ApplicationHost {
public:
    virtual ~ApplicationHost() = default;

    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Shows, refreshes or removes the menu-bar item for the presentation.
    virtual void updateMenuBarPresence(AppPresentation presentation) = 0;
    // Creates the settings window on first use, then makes it key and brings it to the front.
    virtual void showSettingsWindow() = 0;
    virtual void activateIgnoringOtherApps() = 0;
    // Shows a modal alert; returns the index of the button pressed.
    virtual int runModalAlert(const ModalAlert& alert) = 0;
    // Calls `onReadable` on the main thread whenever `fd` becomes readable.
    virtual void watchReadable(int fd, std::function<void()> onReadable) = 0;
    // Leaves the main loop; the program then returns from main with status 0.
    virtual void quitEventLoop() = 0;
    // Ends the process at once with `status`, after the log has been flushed.
    virtual void exitProcess(int status) = 0;
};

}  // namespace velkora
