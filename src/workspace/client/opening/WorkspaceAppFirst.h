#pragma once
// An app-first session: one of the sender's apps shown alone, full screen on this computer, with what was
// there before it (the layout, the pane shown full screen, the display mode) kept so that leaving it puts
// all of that back. And the switch to Window view made for such a session, which an Exit outside Window
// view turns into a return to the earlier mode once Window view has started. Pure values.
#include <optional>
#include <string>

#include "wire/WireEnumerations.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

struct WorkspaceAppFirst {
    enum class End { windowClosed, appQuit };
    struct Previous {
        WorkspaceLayout layout;
        std::optional<std::string> fullscreen;   // the pane shown full screen then
        std::optional<ReceiverDisplayMode> mode;  // none: this computer was in Window view already
        bool operator==(const Previous&) const = default;
    };

    std::string host;
    std::string bundleID;
    std::string name;
    std::string tile;  // the session's pane
    Previous previous;
    std::optional<End> ended;
    bool operator==(const WorkspaceAppFirst&) const = default;

    // "windowClosed", "appQuit", or "nil" for a session still running.
    static const char* endName(std::optional<End> end);
    // "mirror", "extend", or "window" without a mode.
    static const char* modeName(std::optional<ReceiverDisplayMode> mode);
};

struct WorkspaceAppFirstWindowRequest {
    std::optional<std::string> host;
    std::optional<double> sentAt;  // on the model's clock
    std::optional<ReceiverDisplayMode> returnMode;
    bool operator==(const WorkspaceAppFirstWindowRequest&) const = default;
};

}  // namespace velkora
