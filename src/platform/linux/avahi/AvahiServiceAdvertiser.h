#pragma once
// The Avahi backend of ServiceAdvertiser (libavahi-client over the system D-Bus).
#include <memory>

#include "platform/discovery/ServiceAdvertiser.h"

namespace velkora {

std::shared_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser();

}  // namespace velkora
