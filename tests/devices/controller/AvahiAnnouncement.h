#pragma once
// A sender controller that announces its pairing listener through a private avahi-daemon, and reading
// the announced record back. The system bus a process first reaches stays its bus: one private daemon per
// test program.
#include <sstream>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "platform/linux/avahi/AvahiServiceAdvertiser.h"
#include "support/PrivateAvahi.h"

namespace velkora::testing {

inline constexpr uint16_t kListenerPort = 40123;

// A listener as the controller holds it; only its port is announced.
class PortOnlyListener final : public PairingListenerHandle {
public:
    void cancel() override {}
    std::optional<uint16_t> port() const override { return kListenerPort; }
};

// The fields of one resolved `avahi-browse -p` line: 3 name, 8 port, 9 TXT strings.
inline std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, ';');) parts.push_back(part);
    return parts;
}

// Makes the controller announce its pairing listener through the private avahi-daemon as the computer
// "Studio"; `denied` says whether the local network is blocked.
inline void announceThroughAvahi(std::function<void(SenderController::Services&)>& moreServices, LoginSessionConsole& console,
                          const bool& denied) {
    moreServices = [&console, &denied](SenderController::Services& s) {
        s.advertiser = makeAvahiServiceAdvertiser();
        s.localInstallID = [] { return std::optional<std::string>("INSTALL-1"); };
        s.localNetworkDenied = [&denied] { return denied; };
        s.computerName = [] { return std::optional<std::string>("Studio"); };
        s.localHostName = [] { return std::optional<std::string>("studio"); };
        s.console = &console;
        s.makePairingListener = [] { return std::make_unique<PortOnlyListener>(); };
    };
}

}  // namespace velkora::testing
