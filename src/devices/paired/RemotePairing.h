#pragma once
// Pair over Remote: a window of three minutes in which a device outside the local network (reaching this
// computer over a tunnel or another routed address) may pair. While it is open, a plain TCP listener
// takes connections and runs one responder attempt at a time, 90 seconds at most; three failures in a
// row refuse connections for 30 seconds. The window closes after a success, on expiry or at the user's
// Turn Off; closing it withdraws a running attempt, its connection and its prompt.
//
// Main actor only; the listener's connections hop onto it first. Tasks hold this object weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devices/paired/SenderPairing.h"
#include "foundation/Result.h"
#include "pairing/protocol/PairingAttemptFlags.h"
#include "pairing/remote/RemotePairingWindow.h"
#include "pairing/connection/TcpPairingListener.h"

namespace velkora {

class RemotePairing : public std::enable_shared_from_this<RemotePairing> {
public:
    enum class Status { off, open, attemptInProgress, confirmationPending };

    static constexpr uint16_t kPort = 9004;
    static constexpr Duration kAttemptDeadline = std::chrono::seconds(90);

    struct Dependencies {
        std::shared_ptr<SenderPairing> pairing;
        // Starts the listener with the given handlers (every address, port 9004, in the program).
        std::function<Result<std::shared_ptr<TcpPairingListener>>(TcpPairingListener::ConnectionHandler,
                                                                  TcpPairingListener::FailureHandler)>
            listen;
    };

    static std::shared_ptr<RemotePairing> make(Dependencies dependencies);
    ~RemotePairing();

    // Opens the window, or opens it again for another three minutes.
    void open();
    // Reasons: "reopen", "success", "expired", "listenerFailed", "userClosed".
    void close(const std::string& reason);
    Status status() const;
    const RemotePairingWindow& window() const { return window_; }

private:
    explicit RemotePairing(Dependencies dependencies) : deps_(std::move(dependencies)) {}
    void accepted(std::shared_ptr<PairingConnection> connection, uint64_t listenerGeneration, std::string installID);
    // The window's listener stopped listening after it had started: the window closes.
    void listenerFailed(uint64_t listenerGeneration, const Error& error);
    void attempt(std::shared_ptr<PairingConnection> connection, std::string installID);
    void attemptEnded(const std::shared_ptr<PairingAttemptValidity>& validity,
                      const std::shared_ptr<PairingConnection>& connection, const Timer& deadline,
                      PairingOutcome<PendingPairing> outcome);
    Scheduler& main() const { return *deps_.pairing->dependencies().main; }

    Dependencies deps_;
    RemotePairingWindow window_;
    std::shared_ptr<TcpPairingListener> listener_;
    uint64_t listenerGeneration_ = 0;
    Timer expiry_;
    std::shared_ptr<PairingConnection> connection_;
    std::shared_ptr<PairingAttemptValidity> validity_;
    std::optional<PairingToken> token_;
};

std::string_view rawValue(RemotePairingWindow::Admission admission);

}  // namespace velkora
