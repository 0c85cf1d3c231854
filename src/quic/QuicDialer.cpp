/*
 * Turns dial settings into an unstarted client connection, and returns one even when the TLS
 * context cannot be made.
 */
#include "quic/QuicDialer.h"

#include "quic/QuicEngine.h"

namespace velkora::quic {

std::shared_ptr<Connection> dial(SerialQueue& queue, DialSettings settings) {
    auto tls = detail::TlsContext::make(settings.tls, false);
    auto connection = std::make_shared<detail::ConnectionImpl>(
        strandOf(queue), tls ? std::shared_ptr<const detail::TlsContext>(*tls) : nullptr, false);
    // The connection then holds a null TLS context, and dial has no error result, so the
    // connection carries the error.
    if (!tls) connection->setFailedBeforeStart(tls.error());
    connection->setDialTarget(std::move(settings.host), settings.port, settings.interactiveVideo);
    return connection;
}

}  // namespace velkora::quic
