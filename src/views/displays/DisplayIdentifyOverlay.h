#pragma once
// Large labels in the middle of the computer's screens, for a few seconds, so the device's user can
// tell which screen is which. A new set replaces any set on screen; each set is hidden after its
// duration unless a newer one replaced it. The panels never take focus and let clicks through.
// Main actor only; the delayed hide runs on `main`.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "displays/overview/DisplayIdentifyOverlayModel.h"
#include "foundation/Executor.h"

class QScreen;

namespace velkora {

class DisplayIdentifyOverlay {
public:
    // Which display a screen shows; none for a screen that is not one of ours to label.
    using ScreenDisplay = std::function<std::optional<DisplayID>(const QScreen&)>;

    DisplayIdentifyOverlay(Scheduler& main, ScreenDisplay screenDisplay);
    ~DisplayIdentifyOverlay();

    void show(const std::map<DisplayID, std::string>& labels, double durationSeconds);
    void dismissAll();

    const std::vector<std::unique_ptr<QWidget>>& panels() const { return panels_; }

    // One label panel on `screen`, shown at once.
    static std::unique_ptr<QWidget> makePanel(const QString& text, QScreen& screen);

private:
    void dismissIfCurrent(uint64_t generation);

    Scheduler& main_;
    ScreenDisplay screenDisplay_;
    DisplayIdentifyOverlayModel model_;
    std::vector<std::unique_ptr<QWidget>> panels_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velkora
