#include "app/SessionEndRecovery.h"

#include "foundation/Log.h"

namespace velkora {

void SessionEndRecovery::invalidateSession(std::string_view) {
    if (endCapture_) endCapture_();
}

void SessionEndRecovery::handleConnectionLoss(std::string reason) {
    if (endCapture_) endCapture_();
    log("sessionDebug: connection lost reason=" + reason);
    reportGone("Disconnected");
}

void SessionEndRecovery::applyReconnectPolicy(bool) { reportGone("Disconnected"); }

void SessionEndRecovery::countDialRefusal() {
    if (++dialRefusals_ >= kDialRefusalLimit) reportGone("The device refused the connection");
}

void SessionEndRecovery::reportGone(std::string reason) {
    if (std::exchange(reported_, true)) return;
    if (gone_) gone_(std::move(reason));
}

void SessionEndRecovery::switchTransport(const SenderTransport&) {
    if (endCapture_) endCapture_();
    reportGone("Disconnected: the connection changed its route");
}

void SessionEndRecovery::applyQUICFailurePolicy(const QUICTransportFailure& failure) {
    if (endCapture_) endCapture_();
    reportGone("Disconnected: " + (failure.detail.empty() ? std::string("the QUIC connection failed") : failure.detail));
}

}  // namespace velkora
