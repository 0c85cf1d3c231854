#pragma once
// What lies under a touch point on this computer's screen: a scrollable area (a drag there should
// scroll), a window's title bar or toolbar (a drag there should move the window), or neither. The
// accessibility tree is asked about the element under the point and its ancestors; the decision over
// that chain of roles is platform-neutral and lives here.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "platform/displays/ScreenGeometry.h"

namespace velkora {

enum class SmartTouchVerdict { scroll, windowDrag };

// The roles the decision tells apart.
enum class SmartTouchRole {
    scrollArea,   // a scrolled view
    webArea,      // a web document
    control,      // sliders, scroll bars, spinners, splitters, colour wells, level bars
    window,
    boundary,     // an application or another top-level container that is no window
    toolbar,
    group,        // panels, fillers and split panes
    staticText,
    other,
};

// The window at the top of a chain, as far as it could be read.
struct SmartTouchWindow {
    bool standard = false;        // an ordinary top-level window (no dialog, no menu)
    bool fullScreen = false;
    bool movable = false;         // its position can be set
    std::optional<ScreenRect> frame;
    std::optional<ScreenRect> closeButton;  // when the window draws its own
};

class SmartTouchClassifier {
public:
    virtual ~SmartTouchClassifier() = default;
    // The element under `point` (screen pixels); none when nothing qualifies or the tree cannot be asked.
    virtual std::optional<SmartTouchVerdict> classify(ScreenPoint point) = 0;
};

// The one serial queue "smartTouch.classifier" every session's probes are classified on; made on first use.
std::shared_ptr<SerialQueue> smartTouchClassifierQueue();

// The walk from the hit element upwards ends after at most 49 elements, after a boundary or window, or
// after a scroll container or control (a hit element that is itself a scrolled view does not end it).
constexpr int kSmartTouchChainLimit = 49;
bool endsSmartTouchChain(SmartTouchRole role, bool isHitElement);

// The verdict over a chain (hit element first); `window` describes the chain's last element when that is
// a window. `reason` is set to a short word when the verdict is none.
std::optional<SmartTouchVerdict> classifySmartTouchChain(const std::vector<SmartTouchRole>& chain,
                                                         const SmartTouchWindow& window, double y,
                                                         std::string* reason = nullptr);

}  // namespace velkora
