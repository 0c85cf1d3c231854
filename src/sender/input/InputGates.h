#pragma once
// The answers a session gives about the device's input: whether it acts at all, whether keys may be
// typed now, how pointer and scroll messages are read (trackpad points, the whole desktop or the captured
// monitor), whether workspace window control may serve a connection, and the refusal of a window-frame
// request. Pure functions of the facts the session reads under its locks.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "wire/CaptureMode.h"
#include "wire/InputGestureMessages.h"
#include "sender/capture/SenderDisplayTypes.h"

namespace velkora {

struct InputGateFacts {
    bool allowInput = true;           // the "allowInput" setting (on when unset)
    bool admitted = false;            // accepted, approved, verified on the live transport
    bool holdsInputGrant = false;     // a grant made on the verified connection
    CaptureLifecyclePhase phase = CaptureLifecyclePhase::stopped;
    bool privacyUnlocked = false;     // this computer's screen is unlocked
    std::optional<int64_t> helloPV;   // none without a stored hello
    std::optional<int64_t> helloWS;
    CaptureMode mode = CaptureMode::extend;
    bool videoEnabled = true;
};

// Input acts: allowed, admitted with a grant, capture running or recovering, the screen unlocked.
bool isInputLive(const InputGateFacts& facts);
// Keys are typed only while the capture runs (not while it recovers); the lock state is the injector's.
bool acceptsKeyboardInput(const InputGateFacts& facts);
// Relative moves carry trackpad points: protocol 23 or later and "trackpadPoints" the Bool true.
bool usesTrackpadPoints(const InputGateFacts& facts, const nlohmann::json& message);
// The message drives this computer's pointer anywhere on the desktop (true) or stays mapped into the
// captured monitor or the workspace tiles (false). `windowControlAllowed` is asked only for a workspace
// trackpad message.
bool usesDesktopTrackpad(const InputGateFacts& facts, const nlohmann::json& message, bool windowControlAllowed);

struct WindowControlFacts {
    bool admittedOnGeneration = false;  // admitted, and the asked generation is the live transport's
    bool inputLive = false;
    bool allowWindowStreaming = true;   // the setting (on when unset)
    bool onConsole = false;             // this login session owns the console
    bool ownerCheckRunning = false;     // the privacy shield asks for the password now
};
bool isWindowControlAllowed(const WindowControlFacts& facts);

// The refusal of a "windowFrame" request: "op" restore for a restore, fill for every other; nothing for
// a request without a usable "op" and "window".
std::optional<nlohmann::ordered_json> windowFrameRefusal(const nlohmann::json& request, WindowFrameResult result);

}  // namespace velkora
