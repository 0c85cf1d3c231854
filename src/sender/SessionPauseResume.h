#pragma once
// The user's pause and resume of one session's display. A pause keeps the connection, the admission and
// the input grant: the receiver hears that its display is paused, held input goes up, the stream stops,
// the encoder and the sound state are dropped and the user reads "Display paused". A resume starts the
// capture of the session's mode again on the target it has (the same Extend display, the mirrored display
// chosen again, the Window-mode carrier); the capture commit then brings the session back to running.
// A resume that cannot start hands over to capture recovery while the capture stays resuming, which
// retries within its budget and finally falls back to paused.
// Runs on the session's queue; each step re-reads the capture phase and does nothing once another
// operation changed it.
#include <memory>

namespace velkora {

class SenderSession;
class CaptureStream;
struct Error;

class SessionPauseResume {
public:
    // Running or recovering → pausing → paused; false, with nothing sent, in any other phase.
    static bool pause(SenderSession& session);
    // Paused → resuming, then the restart; false, with nothing done, in any other phase.
    static bool resume(SenderSession& session);
    // The restart of a capture already resuming (a resume interrupted by a reconnect, say).
    static void rebuild(SenderSession& session);

private:
    static void finishPause(SenderSession& session, const std::shared_ptr<CaptureStream>& stopped);
    static void resumeFailed(SenderSession& session, const Error& error);
};

}  // namespace velkora
