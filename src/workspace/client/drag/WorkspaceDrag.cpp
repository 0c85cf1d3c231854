/*
 * Builds the short text that names a dragged item in the log from its kind and ID, adding the
 * index for a single tab, as in "pane a tab 2".
 */
#include "workspace/client/drag/WorkspaceDrag.h"

#include "foundation/Overloaded.h"

namespace velkora {

std::string WorkspaceDrag::describe(const Item& item) {
    return std::visit(Overloaded{
                          [](const Window& w) { return "window " + std::to_string(w.window.id); },
                          [](const Pane& p) { return "pane " + p.tile + (p.tab ? " tab " + std::to_string(*p.tab) : ""); },
                          [](const App& a) { return "app " + a.app.bundleID; },
                          [](const Float& f) { return "float " + f.tile; },
                      },
                      item);
}

}  // namespace velkora
