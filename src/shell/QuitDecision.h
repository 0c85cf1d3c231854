#pragma once
// How the program answers a request to quit. A quit is a system quit (log out, restart, shut down) only
// when the system's login manager asks with one of those reasons; every other request is a user quit.
#include <cstdint>
#include <optional>
#include <string>

namespace velkora {

// The termination answers: terminate now, or later (followed by exactly one "yes" reply). Never cancel.
enum class TerminateReply { now = 1, later = 2 };

constexpr uint32_t fourCharCode(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

namespace quitReason {
inline constexpr uint32_t logOut = fourCharCode("logo");
inline constexpr uint32_t reallyLogOut = fourCharCode("rlgo");
inline constexpr uint32_t restart = fourCharCode("rrst");
inline constexpr uint32_t shutDown = fourCharCode("shut");
}  // namespace quitReason

// The one party whose quit requests count as system quits: the login manager on the system bus. The
// platform layer fills `sender` only for messages the bus attributes to it.
inline constexpr const char* kSystemLoginManager = "org.freedesktop.login1";

struct QuitRequest {
    std::optional<uint32_t> reason;
    std::optional<std::string> sender;
};

bool isSystemQuitRequest(std::optional<uint32_t> reason, const std::optional<std::string>& sender);
inline bool isSystemQuitRequest(const QuitRequest& request) { return isSystemQuitRequest(request.reason, request.sender); }

// What a termination decision does, before the answer: ask about sleep, lock the screen first, stop the
// receiver role.
struct TerminationPlan {
    bool askSleepQuestion = false;
    bool lockFirst = false;
    bool stopReceiver = false;
    TerminateReply answer = TerminateReply::now;
    bool operator==(const TerminationPlan&) const = default;
};

TerminationPlan planTermination(bool systemQuit, bool shieldShowing, bool receiverRunning);

}  // namespace velkora
