#pragma once
// The relay client's real connections, on `queue`: TLS 1.3 links to the configured relay server with the
// device identity as client certificate, and plain TCP on 127.0.0.1 for the tunnels' loopback sides.
#include <memory>

#include "routes/RelayConfiguration.h"
#include "routes/RelayConnection.h"

namespace velkora {

class SerialQueue;
class TlsIdentity;

// Nothing when the identity cannot become a TLS identity or the server check cannot be set up.
std::shared_ptr<RelayNetwork> makeRelayNetworkTls(SerialQueue& queue, const RelayConfiguration& configuration,
                                                  std::shared_ptr<const TlsIdentity> identity);

}  // namespace velkora
