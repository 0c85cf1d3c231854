#pragma once
// Which window a click lands in: a program's accessibility tree lists a window as shown once the program
// asked for it, which may be before the X server put it on the screen; a click sent then lands in what
// is under it. Tests wait for the window to be on top at the point before they click there.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace velkora::testing {

// The title of the topmost viewable top-level window at (x, y) of the screen of `c`, where a click there
// lands; empty where there is none or it has no title.
inline std::string titleOnTopAt(xcb_connection_t* c, int x, int y) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return {};
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    if (auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 12, "_NET_WM_NAME"), nullptr)) {
        netWmName = atom->atom;
        std::free(atom);
    }
    std::string title;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // The children come bottom first.
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0; --i) {
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) continue;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        const bool there = geometry && x >= geometry->x && y >= geometry->y &&
                           x < geometry->x + geometry->width + 2 * geometry->border_width &&
                           y < geometry->y + geometry->height + 2 * geometry->border_width;
        std::free(geometry);
        if (!there) continue;
        // The title in UTF-8; WM_NAME holds a title outside Latin-1 in another encoding.
        for (const xcb_atom_t property : {netWmName, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
            if (property == XCB_ATOM_NONE) continue;
            auto* name = xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            const bool has = name && xcb_get_property_value_length(name) > 0;
            if (has) title.assign(static_cast<const char*>(xcb_get_property_value(name)), size_t(xcb_get_property_value_length(name)));
            std::free(name);
            if (has) break;
        }
        break;
    }
    std::free(tree);
    return title;
}

// Waits up to `limit` until the window on top at (x, y) is the one titled `title`; the title of the
// window on top there when it stopped waiting.
inline std::string waitForOnTopAt(xcb_connection_t* c, int x, int y, const std::string& title,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string onTop = titleOnTopAt(c, x, y);
    while (onTop != title && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        onTop = titleOnTopAt(c, x, y);
    }
    return onTop;
}

}  // namespace velkora::testing
