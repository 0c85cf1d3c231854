#include "input/DeviceInputInjector.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "input/ArmedGrantInputFilter.h"
#include "input/InjectedPresses.h"
#include "input/OwnerCheckInputFilter.h"

namespace velkora {
namespace {

bool storedAllowInput(const UserDefaults* defaults) { return !defaults || defaults->boolean("allowInput", true); }

void logLine(std::string_view line) { log(line); }

}  // namespace

DeviceInputInjector::DeviceInputInjector(InputInjectorBinding binding, std::shared_ptr<SyntheticEventSink> sink,
                                         std::shared_ptr<PointerScreen> screen, std::function<bool()> ownerCheckRunning,
                                         DoubleClickLimits clicks, const Clock& clock, ArmedGrants& grants)
    : binding_(std::move(binding)),
      tracker_(std::make_shared<PressedInputTracker>(std::make_shared<InjectedPressRecorder>(std::move(sink), InjectedPresses::shared()))),
      head_(std::make_shared<OwnerCheckInputFilter>(
          std::make_shared<ArmedGrantInputFilter>(tracker_, grants, logLine), std::move(ownerCheckRunning))),
      screen_(std::move(screen)),
      pointer_(*head_, *screen_, binding_.display),
      keyboard_(*head_),
      pen_(*head_, pointer_, clock, clicks) {}

void DeviceInputInjector::withEpisode(InputEpisode episode, const std::function<void()>& handler) {
    std::lock_guard guard(lock_);
    const InputEpisode saved = std::exchange(eventEpisode_, episode);
    handler();
    eventEpisode_ = saved;
}

std::optional<InputEpisode> DeviceInputInjector::currentEpisode() const {
    const ScreenPrivacy privacy = binding_.privacyGate ? binding_.privacyGate->value() : ScreenPrivacy::unknown;
    if (privacy == ScreenPrivacy::unlocked) return InputEpisode{};
    if (privacy == ScreenPrivacy::locked && binding_.lockScreenGate)
        if (auto view = binding_.lockScreenGate->live()) return InputEpisode{*view};
    return std::nullopt;
}

bool DeviceInputInjector::checkInputAllowed(const LockScreenInputEvent& kind) {
    std::lock_guard guard(lock_);
    const bool granted = binding_.grant && binding_.grant->get();
    const bool onConsole = !binding_.console || binding_.console->isActive();
    const auto current = currentEpisode();
    if (!storedAllowInput(binding_.defaults) || !granted || !onConsole || !current) {
        releaseAllLocked();
        return false;
    }
    if (heldEpisode_ && heldEpisode_ != current) releaseAllLocked();
    if (eventEpisode_ != *current) return false;
    if (eventEpisode_.lockScreenView && !lockScreenInputAllowed(kind)) return false;
    heldEpisode_ = current;
    return true;
}

bool DeviceInputInjector::heldInputStillValid() {
    std::lock_guard guard(lock_);
    if (!heldEpisode_) return false;
    const auto current = currentEpisode();
    if (current != heldEpisode_) {
        releaseAllLocked();
        return false;
    }
    return eventEpisode_ == *heldEpisode_;
}

void DeviceInputInjector::movePointerForOwner(ScreenPoint point) {
    std::lock_guard guard(lock_);
    tracker_->movePointer(point);
}

void DeviceInputInjector::releaseAll() {
    std::lock_guard guard(lock_);
    releaseAllLocked();
}

void DeviceInputInjector::releaseAllLocked() {
    pointer_.forget();
    keyboard_.forget();
    head_->releaseAll();  // a pen still down is lifted with the first button
    pen_.forget();
    heldEpisode_.reset();
    if (targetMapper_) targetMapper_->clearPointerTarget();
}

void DeviceInputInjector::setTargetMapper(std::shared_ptr<InputTargetMapper> mapper) {
    std::lock_guard guard(lock_);
    targetMapper_ = std::move(mapper);
    pointer_.setTargetMapper(targetMapper_.get());
    pen_.setTargetMapper(targetMapper_.get());
    keyboard_.setTargetMapper(targetMapper_.get());
}

std::shared_ptr<InputTargetMapper> DeviceInputInjector::targetMapper() {
    std::lock_guard guard(lock_);
    return targetMapper_;
}

}  // namespace velkora
