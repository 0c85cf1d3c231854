#pragma once
// The pictures the encoder sessions were given and have not answered yet, each by the session's token and
// its capture stamp (the "cap" its frame carries on the wire, wall-clock milliseconds at submission), and
// the order their frames go out in across a replacement. A session replaced while it still has pictures
// may finish them (`finishing`): the frames of the sessions after it wait until it has answered them all,
// so that they go out behind its last one, as a decoder needs them, and its own are never overtaken (the
// sessions encode on queues of their own, and a smaller picture after a replacement can be done first).
// When a session is replaced, `of` names the pictures it still had for the log. Plain bookkeeping on the
// session's queue.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

class PicturesInFlight {
public:
    // A picture handed to the session `token`; the answer names it by the number returned.
    uint64_t submitted(uint64_t token, int64_t captureMs);
    // The session answered it (encoded, dropped, failed or stale alike); an unknown number is ignored.
    // The last answer of a finishing session lets the frames waiting behind it go, in order.
    void answered(uint64_t picture);
    // The capture stamps of the pictures session `token` has not answered, in the order it was given them.
    std::vector<int64_t> of(uint64_t token) const;

    // The session `token`, replaced, finishes the pictures it has; any session finishing before it has
    // ended (its pictures are answered as stale by then).
    void finishing(uint64_t token);
    // Sends a frame of session `token` now, or once the finishing session before it has answered all its
    // pictures.
    void deliver(uint64_t token, std::function<void()> send);

    // The log line of a replaced session that still had `captureMs`, which go out first or are dropped.
    static std::string replacementLine(const std::vector<int64_t>& captureMs, bool deliveredFirst);

private:
    bool waits(uint64_t token) const;
    void release();

    struct Picture {
        uint64_t token;
        int64_t captureMs;
    };
    struct Frame {
        uint64_t token;
        std::function<void()> send;
    };
    std::map<uint64_t, Picture> pictures_;
    uint64_t next_ = 0;
    std::optional<uint64_t> finishing_;  // only while it still has pictures
    std::deque<Frame> waiting_;
};

}  // namespace velkora
