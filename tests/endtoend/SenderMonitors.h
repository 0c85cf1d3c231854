#pragma once
// The sender's own Xorg (the dummy driver) as two monitors side by side, 1440 x 900 (primary, "Left") and
// 1920 x 1080 ("Right"): its one output scans out both (the pointer stays where a CRTC shows the screen);
// the two monitors split it. A monitor without an output, as "Right" is, is known by its name's atom.
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/XRootSize.h"

namespace velkora::testing {

// True once the server shows the two monitors on a 3360 x 1080 screen.
inline bool splitIntoTwoMonitors(const std::string& display) {
    const std::string xrandr = "DISPLAY=" + display + " xrandr";
    const std::string wide = xrandr + " --fb 3360x1080 --newmode wide 219.9 3360 3368 3376 3384 1080 1081 1082 1083 >/dev/null 2>&1; " +
                             xrandr + " --addmode DUMMY0 wide && " + xrandr + " --output DUMMY0 --mode wide >/dev/null 2>&1";
    const std::string split = xrandr + " --setmonitor '*Left' 1440/380x900/240+0+0 DUMMY0 --setmonitor Right "
                                       "1920/510x1080/290+1440+0 none >/dev/null 2>&1";
    return std::system(wide.c_str()) == 0 && std::system(split.c_str()) == 0 &&
           rootWindowSize(display) == std::make_pair(3360, 1080);
}

// The display ID the sender's listing gives a monitor without an output: its name's atom; none when the
// server knows no such name.
inline std::optional<uint32_t> outputlessMonitorID(const std::string& display, const std::string& name) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::optional<uint32_t> id;
    if (!xcb_connection_has_error(c))
        if (auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.c_str()), nullptr)) {
            if (atom->atom != XCB_ATOM_NONE) id = atom->atom;
            std::free(atom);
        }
    xcb_disconnect(c);
    return id;
}

}  // namespace velkora::testing
