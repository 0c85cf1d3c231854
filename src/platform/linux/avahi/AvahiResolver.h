#pragma once
// Service resolution through avahi-daemon (libavahi-client). Each resolution runs its own Avahi client on
// an Avahi threaded poll, which is stopped when the resolution's handle is destroyed.
#include "platform/discovery/ServiceResolver.h"

namespace velkora {

class AvahiResolver final : public ServiceResolver {
public:
    std::unique_ptr<ServiceResolutionHandle> resolve(const ServiceInstance& instance,
                                                     std::function<void(ServiceResolution)> done) override;
};

}  // namespace velkora
