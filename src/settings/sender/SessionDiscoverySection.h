#pragma once
// The "Other People on This Computer" section of the System page: the name under which this login session is
// listed nearby, and whether it is listed separately. Both are stored at once; the pairing announcement
// is brought up to date when the switch changes, when the name is submitted and when the section leaves
// the screen. Main thread only.
#include <string>

#include "settings/SettingsPage.h"

namespace velkora {

class UserDefaults;

class SessionDiscoverySection {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // Announces the pairing service again with the stored settings.
        virtual void updatePairingAdvertisement() = 0;
        // The section's rows changed.
        virtual void discoverySectionChanged() = 0;
    };

    SessionDiscoverySection(UserDefaults& defaults, Host& host) : defaults_(defaults), host_(host) {}

    SettingsSection section();
    // The section left the screen: a name typed without Return reaches the announcement now.
    void disappear() { host_.updatePairingAdvertisement(); }

    void setLabel(const std::string& label);
    void submitLabel() { host_.updatePairingAdvertisement(); }
    void setEnabled(bool enabled);

private:
    UserDefaults& defaults_;
    Host& host_;
};

}  // namespace velkora
