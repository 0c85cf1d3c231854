#include "platform/input/SmartTouchClassifier.h"

#include <algorithm>

namespace velkora {
namespace {

bool isScrollContainer(SmartTouchRole role) { return role == SmartTouchRole::scrollArea || role == SmartTouchRole::webArea; }
bool isBoundary(SmartTouchRole role) { return role == SmartTouchRole::window || role == SmartTouchRole::boundary; }
bool isChrome(SmartTouchRole role) { return role == SmartTouchRole::toolbar || role == SmartTouchRole::group; }
bool isLeafPass(SmartTouchRole role) { return role == SmartTouchRole::staticText || role == SmartTouchRole::scrollArea; }

// Every element below the window is toolbar or group chrome (the hit element may also be text or a
// scrolled view), and the chain ends in a window.
bool isWindowChrome(const std::vector<SmartTouchRole>& chain, std::string& reason) {
    if (chain.empty()) return reason = "noElement", false;
    if (chain.back() != SmartTouchRole::window) return reason = "notInWindow", false;
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        if (!isChrome(chain[i]) && !(i == 0 && isLeafPass(chain[i]))) return reason = "role", false;
    return true;
}

bool isTitleBar(const SmartTouchWindow& window, bool band, double y, std::string& reason) {
    if (!window.standard) return reason = "notStandardWindow", false;
    if (window.fullScreen) return reason = "fullScreen", false;
    if (!window.movable) return reason = "notMovable", false;
    if (!window.frame) return reason = "noWindowPosition", false;
    if (!band) return true;
    if (!window.closeButton) return reason = "noCloseButton", false;
    const double height = (window.closeButton->y + window.closeButton->height * 0.5 - window.frame->y) * 2;
    if (y >= window.frame->y && y <= window.frame->y + height && height > 0 && height <= 96) return true;
    return reason = "outsideTitleBar", false;
}

std::optional<SmartTouchVerdict> scrollTarget(const std::vector<SmartTouchRole>& chain, std::string& reason) {
    if (chain.empty()) return reason = "noElement", std::nullopt;
    const size_t depth = std::min(chain.size(), size_t(kSmartTouchChainLimit));
    for (size_t i = 0; i < depth; ++i) {
        if (chain[i] == SmartTouchRole::control) return reason = "control", std::nullopt;
        if (isScrollContainer(chain[i])) return SmartTouchVerdict::scroll;
        if (isBoundary(chain[i])) return reason = "noScrollContainer", std::nullopt;
    }
    return reason = "depthLimit", std::nullopt;
}

}  // namespace

std::shared_ptr<SerialQueue> smartTouchClassifierQueue() {
    static const std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("smartTouch.classifier");
    return queue;
}

bool endsSmartTouchChain(SmartTouchRole role, bool isHitElement) {
    if (isBoundary(role) || role == SmartTouchRole::control) return true;
    if (role == SmartTouchRole::scrollArea) return !isHitElement;
    return role == SmartTouchRole::webArea;
}

std::optional<SmartTouchVerdict> classifySmartTouchChain(const std::vector<SmartTouchRole>& chain,
                                                         const SmartTouchWindow& window, double y, std::string* reason) {
    std::string why;
    std::optional<SmartTouchVerdict> verdict;
    if (isWindowChrome(chain, why)) {
        const bool band = std::find(chain.begin(), chain.end(), SmartTouchRole::toolbar) == chain.end();
        if (isTitleBar(window, band, y, why)) verdict = SmartTouchVerdict::windowDrag;
    }
    if (!verdict) verdict = scrollTarget(chain, why);
    if (reason) *reason = verdict ? std::string() : why;
    return verdict;
}

}  // namespace velkora
