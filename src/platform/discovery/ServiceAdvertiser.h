#pragma once
// Announcing a network service on the local link (DNS-SD over multicast DNS). The announcement lasts as
// long as its registration object; destroying it withdraws the service.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velkora {

struct ServiceAdvertisement {
    std::string name;    // instance name; a clash on the link is resolved by the backend's alternative name
    std::string type;    // e.g. "_service._udp"
    std::string domain;  // empty: the default domain
    uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;  // in this order
};

class ServiceRegistration {
public:
    virtual ~ServiceRegistration() = default;
    // Announces the service under `name` with `txt` from now on; type, domain and port stay. Under the
    // same name only the TXT record changes, in place, so browsers see an update and no departure.
    virtual void replace(std::string name, std::vector<std::pair<std::string, std::string>> txt) = 0;
};

class ServiceAdvertiser {
public:
    virtual ~ServiceAdvertiser() = default;
    // Starts announcing; failures are reported to `onFailure` (from the backend's own thread) and the
    // registration stays inert. Reconnects to the daemon by itself when it restarts.
    virtual std::unique_ptr<ServiceRegistration> advertise(ServiceAdvertisement advertisement,
                                                           std::function<void(std::string error)> onFailure) = 0;
};

}  // namespace velkora
