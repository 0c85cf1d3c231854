#include "displays/overview/DisplayIdentifyOverlayModel.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/TextTrim.h"
#include "foundation/WireJSON.h"

namespace velkora {

DisplayRect DisplayIdentifyOverlayModel::panelFrame(const DisplayRect& screen) {
    const double width = std::min(0.6 * screen.width, kMaxPanelWidth);
    return {screen.midX() - width / 2, screen.midY() - kPanelHeight / 2, width, kPanelHeight};
}

std::optional<DisplayID> DisplayIdentifyOverlayModel::displayShowing(const DisplayRect& screen, const DisplayRect& primary,
                                                                     const std::map<DisplayID, DisplayRect>& frames) {
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 1.0; };
    for (const auto& [id, frame] : frames) {
        if (near(frame.minX(), screen.minX() - primary.minX()) && near(frame.minY(), screen.minY() - primary.minY()) &&
            near(frame.maxX(), screen.maxX() - primary.minX()) && near(frame.maxY(), screen.maxY() - primary.minY()))
            return id;
    }
    return std::nullopt;
}

std::map<DisplayID, std::string> DisplayIdentifyOverlayModel::labels(
    const std::vector<std::pair<DisplayID, std::string>>& listed) {
    std::map<DisplayID, std::string> out;
    for (size_t i = 0; i < listed.size() && i < kMaxLabelledDisplays; ++i) {
        std::string label = std::to_string(i + 1);
        const std::string name = wire::prefixCharacters(trimmed(listed[i].second), kMaxNameCharacters);
        if (!name.empty()) label += "  " + name;
        out[listed[i].first] = label;
    }
    return out;
}

}  // namespace velkora
