#pragma once
// Buttons that give a device something (a pairing, a session) answer only a person at this computer:
// - a `GrantButton` grants only for a pointer release that reached it as an input event; a press made
//   without one (an accessibility "press", a key, a call from code) is refused. Made-up pointer input
//   from other programs or from a device's own pointer never reaches it: `InjectedInputGuard` drops it.
//   It takes no focus and is never a default button, so no key can grant.
// - `ArmsAfterDelay` keeps grant buttons disabled for a second after a panel comes on screen and after
//   the question it shows changes, so a click meant for something else cannot land on a new grant.
// Refusals are never guarded. Main actor only.
#include <QPushButton>

#include <functional>
#include <optional>
#include <string>

#include "foundation/Executor.h"

namespace velkora {

// Logs that a grant was refused because input was made up, and beeps.
void reportInjectedGrant();

class GrantButton final : public QPushButton {
public:
    // `grant` runs for a genuine click; `refused` for any other press (after the log line and the beep).
    GrantButton(const QString& text, std::function<void()> grant, std::function<void()> refused = {},
                QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pressed();

    std::function<void()> grant_;
    std::function<void()> refused_;
    bool inPointerRelease_ = false;
};

class ArmsAfterDelay {
public:
    static constexpr Duration kDelay = std::chrono::seconds(1);
    using Key = std::optional<std::string>;

    // `changed` runs whenever `armed()` changes.
    ArmsAfterDelay(Scheduler& main, std::function<void()> changed, Duration delay = kDelay);
    ~ArmsAfterDelay();
    ArmsAfterDelay(const ArmsAfterDelay&) = delete;
    ArmsAfterDelay& operator=(const ArmsAfterDelay&) = delete;

    // The panel came on screen showing the question `key`.
    void appeared(Key key);
    // The question shown now; a different one disarms at once and arms again after the delay.
    void show(const Key& key);
    bool armed() const { return armed_; }

private:
    void disarmAndArmLater();

    Scheduler& main_;
    std::function<void()> changed_;
    const Duration delay_;
    Key key_;
    bool armed_ = false;
    Timer arming_;  // only the latest arming may enable; cancelled with this object
};

}  // namespace velkora
