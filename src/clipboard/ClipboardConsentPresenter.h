#pragma once
// Asks this computer's owner whether a device may share the clipboard: one panel at a time, further
// requests wait in order, and a session has at most one request shown or waiting. An answer closes the
// panel, goes to the request's `decide`, and the next request opens 0.4 s later; a withdrawn request
// (its session ended) is never answered and the next one opens at once. The panel itself is the host's.
// Main actor only.
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "foundation/Executor.h"

namespace velkora {

enum class ClipboardConsentDecision : uint8_t { deny, session, always };

class ClipboardConsentPresenter {
public:
    using Decide = std::function<void(ClipboardConsentDecision)>;

    class Host {
    public:
        virtual ~Host() = default;
        // Shows the panel for `name` (the device `peerID`, empty without an identity); the owner's answer
        // goes to `answer` (at most once is taken).
        virtual void showConsentPanel(const std::string& name, const std::string& peerID, bool alwaysAllowed,
                                      Decide answer) = 0;
        // Takes the panel down without answering.
        virtual void closeConsentPanel() = 0;
    };

    ClipboardConsentPresenter(Host& host, Scheduler& main) : host_(host), main_(main) {}
    ~ClipboardConsentPresenter();
    ClipboardConsentPresenter(const ClipboardConsentPresenter&) = delete;
    ClipboardConsentPresenter& operator=(const ClipboardConsentPresenter&) = delete;

    // `peerID`: the asking device's pinned identity; empty without one.
    void request(const std::string& sessionID, const std::string& peerID, const std::string& name, bool alwaysAllowed,
                 Decide decide);
    void withdraw(const std::string& sessionID);
    // The owner's answer to the shown request; dropped when none is shown.
    void finish(ClipboardConsentDecision decision);

private:
    struct Request {
        std::string sessionID;
        std::string peerID;
        std::string name;
        bool alwaysAllowed = false;
        Decide decide;
    };
    void showNext();

    Host& host_;
    Scheduler& main_;
    std::deque<Request> pending_;
    std::optional<Request> current_;
    uint64_t shown_ = 0;  // counts panels, so an answer from a panel already gone is dropped
    Timer gap_;
};

}  // namespace velkora
