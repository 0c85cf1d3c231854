#pragma once
// Reading the window manager's top-level windows as listings and input checks see them: each window's
// owner, class, title, kind, state, opacity, mapping and place on the root window, all asked for before
// the first reply is waited for.
#include <xcb/xcb.h>

#include <vector>

#include "platform/capture/ShareableContentSource.h"
#include "platform/linux/x11/windows/WindowPropertyReplies.h"

namespace velkora {

// The atoms a listing reads by, besides those of EwmhProperties.
struct ListingAtoms {
    x11::PropertyAtoms property;
    xcb_atom_t clientList = 0, activeWindow = 0, pid = 0, name = 0, type = 0, state = 0, opacity = 0, icon = 0;
    bool serverTellsProcesses = false;  // X-Resource 1.2: the process of a window's owner, when it says none
};

ListingAtoms internListingAtoms(xcb_connection_t* c);

// Reads `stacking` (bottom first) into `snapshot.windows`, leaving out windows destroyed meanwhile, and
// every client of _NET_CLIENT_LIST that still exists into `snapshot.existing`. A window's process is the
// one its _NET_WM_PID names, else the one the server knows for its owner, else 0.
void readListedWindows(xcb_connection_t* c, xcb_window_t root, const std::vector<xcb_window_t>& stacking, const ListingAtoms& atoms,
                       ShareableContentSnapshot& snapshot);

}  // namespace velkora
