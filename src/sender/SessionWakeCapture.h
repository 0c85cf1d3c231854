#pragma once
// A Mirror session's capture rebuilt from scratch after this computer's screens woke: the old stream is
// let go, the capture listing is asked anew and written to the log display by display, the display to
// mirror is chosen again (the stored choice by its UUID, else automatically, the main display first while
// the lock-screen view is live) and, for the live admitted session, its capture starts. One run at a time,
// 0.75 s after it was asked for; a failed listing, a display not found or a failed start hand over to
// capture recovery. Every step logs a "wakeCapture: " line, up to the first captured and the first
// encoded frame of the new stream. Runs on the session's queue.
#include <cstdint>
#include <string>

#include "foundation/Executor.h"

namespace velkora {

class SenderSession;
struct ScreenSample;

class SessionWakeCapture {
public:
    static constexpr Duration kDelay = std::chrono::milliseconds(750);

    // Asks for a wake capture (Mirror mode only); a request while one waits or runs is coalesced.
    static void schedule(SenderSession& session, const std::string& reason);
    // The frame path's reports while a new stream's first frames are awaited.
    static void noteCapturedFrame(SenderSession& session, const ScreenSample& sample);
    static void noteEncodedFrame(SenderSession& session, uint64_t captureGeneration);
    static void noteEncoderRejected(SenderSession& session, uint64_t captureGeneration, int32_t status);

private:
    static void trigger(SenderSession& session, const std::string& reason);
    static void run(SenderSession& session, const std::string& reason);
    static void start(SenderSession& session, uint32_t displayID, int pixelsWide, int pixelsHigh);
    static void enterCaptureRecovery(SenderSession& session);
    static void end(SenderSession& session);
};

}  // namespace velkora
