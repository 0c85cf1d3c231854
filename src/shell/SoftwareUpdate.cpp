/*
 * Supplies the fixed answers of an updater without a service, and keeps the view model's flag
 * current through a subscription.
 */
#include "shell/SoftwareUpdate.h"

#include "foundation/Log.h"

namespace velkora {

std::shared_ptr<void> UnavailableSoftwareUpdater::observeCanCheckForUpdates(Observer observer) {
    // The value never changes, so one call suffices and the observer isn't kept.
    observer(false);
    return std::make_shared<int>(0);
}

void UnavailableSoftwareUpdater::checkForUpdates() { log("software update: this build has no update service; nothing to check"); }

CheckForUpdatesViewModel::CheckForUpdatesViewModel(SoftwareUpdater& updater) {
    // The first call comes before onChange can be set, so it only fills canCheck_. As the last
    // member, subscription_ is destroyed first, while the members the observer uses still exist.
    subscription_ = updater.observeCanCheckForUpdates([this](bool canCheck) {
        canCheck_ = canCheck;
        if (onChange) onChange();
    });
}

}  // namespace velkora
