/*
 * Answers questions about the window tree by asking the server afresh on each call and waiting for
 * its reply, so an answer may be out of date once windows move.
 */
#include "platform/linux/x11/XWindowTree.h"

#include <cstdlib>

namespace velkora {

std::vector<xcb_window_t> childWindows(xcb_connection_t* connection, xcb_window_t window) {
    std::vector<xcb_window_t> found;
    if (auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr)) {
        const xcb_window_t* list = xcb_query_tree_children(tree);
        // The list lies inside the reply, so it is copied before the reply is freed.
        found.assign(list, list + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return found;
}

std::optional<xcb_window_t> topLevelWindow(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
    // Window managers nest a window a level or two deep; a tree this deep is not a frame's.
    for (int depth = 0; depth < 16; ++depth) {
        auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree) return std::nullopt;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        // For a client inside a frame, the first pass moves up to the frame and the second finds
        // the root as its parent, returning the frame. Passing the root itself ends at the next
        // test, as it has no parent.
        if (parent == root) return window;
        if (parent == XCB_WINDOW_NONE) return std::nullopt;
        window = parent;
    }
    return std::nullopt;
}

}  // namespace velkora
