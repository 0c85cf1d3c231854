#pragma once
// The program's connect-request listener on port 9003: this computer's identity and pins from the
// sender role's trust store, tunnels told apart by the interface of the address the request reached.
#include <functional>
#include <memory>

#include "devices/connect/ConnectRequestListener.h"

namespace velkora {

std::unique_ptr<ConnectRequestListener> makeConnectRequestListener(SerialQueue& queue, Scheduler& main,
                                                                   std::function<void(ConnectRequest)> onRequest);

}  // namespace velkora
