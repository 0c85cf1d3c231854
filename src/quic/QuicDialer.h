#pragma once
// The client side: one QUIC connection to a host and port. The connection does nothing until `start`.
// Without a certificate in `tls` the client presents none (servers of ours refuse it).
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Executor.h"
#include "quic/QuicConnection.h"
#include "quic/QuicTlsSettings.h"

namespace velkora::quic {

struct DialSettings {
    TlsSettings tls;
    std::string host;
    uint16_t port = 0;
    bool interactiveVideo = false;  // mark datagrams for interactive video (DSCP AF41)
};

std::shared_ptr<Connection> dial(SerialQueue& queue, DialSettings settings);

}  // namespace velkora::quic
