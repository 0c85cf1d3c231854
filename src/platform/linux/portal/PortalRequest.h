#pragma once
// One call of the desktop portal that answers through a Request object: the caller picks the handle token,
// the Response signal of the request's path is listened for before the call goes out, and the answer (a
// response code and a dictionary of results) is waited for up to a time-out. Everything in an answer is
// outside bytes: results are read by key and type, anything else is skipped. One thread uses a connection
// at a time.
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Result.h"

namespace velkora::platform::linux_bus {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kScreenCastInterface = "org.freedesktop.portal.ScreenCast";
inline constexpr const char* kRemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";

// What the owner answered: 0 granted, 1 cancelled, 2 refused or failed for another reason.
enum class PortalResponseCode : uint32_t { success = 0, cancelled = 1, other = 2 };

// One stream of a started session, as the portal describes it.
struct PortalStream {
    uint32_t nodeID = 0;
    std::optional<std::pair<int32_t, int32_t>> position;
    std::optional<std::pair<int32_t, int32_t>> size;
    uint32_t sourceType = 0;
    // What names the stream's source within its grant, the same again when the grant is restored; none
    // when the portal names none.
    std::optional<std::string> id;
    bool operator==(const PortalStream&) const = default;
};

// The results of an answer that this program reads; the rest is skipped.
struct PortalResults {
    std::map<std::string, std::string> strings;  // "s" and "o" values
    std::map<std::string, uint32_t> numbers;     // "u" values
    std::optional<std::vector<PortalStream>> streams;
};

struct PortalAnswer {
    uint32_t response = 0;  // a PortalResponseCode, or any other number a faulty portal sent
    PortalResults results;
};

// The options dictionary of a call.
class PortalOptions {
public:
    PortalOptions& add(std::string key, std::string value);
    PortalOptions& add(std::string key, uint32_t value);
    PortalOptions& add(std::string key, bool value);
    int append(sd_bus_message* message) const;

private:
    std::vector<std::pair<std::string, std::variant<std::string, uint32_t, bool>>> entries_;
};

// A call: the portal interface and method, the session object path and parent window it takes (when it
// takes them), and its options (the handle token is added by `callPortalRequest`).
struct PortalCall {
    const char* interface = kScreenCastInterface;
    const char* method = "";
    std::optional<std::string> session;
    std::optional<std::string> parentWindow;
    PortalOptions options;
};

// Cuts short, from any thread, the waits of one caller for the portal's answers: a request waiting then,
// and any made after, is closed at the portal (the choice it shows the owner goes away) and fails with
// ECANCELED.
class PortalCancellation {
public:
    PortalCancellation();
    ~PortalCancellation();
    PortalCancellation(const PortalCancellation&) = delete;
    PortalCancellation& operator=(const PortalCancellation&) = delete;

    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    int fd() const { return fd_; }  // readable once cancelled

private:
    std::atomic<bool> cancelled_{false};
    int fd_ = -1;
};

// The path of the Request object the portal makes for `token` of the connection named `uniqueName`.
std::string portalRequestPath(const std::string& uniqueName, const std::string& token);

// Makes `call` with handle token `token` and waits up to `timeout` for its Response. Errors: the call was
// refused by the portal (its D-Bus error), the answer did not come in time or the wait was cut short
// through `cancellation` (the request is then closed; ETIMEDOUT, ECANCELED), or the answer could not be
// read.
Result<PortalAnswer> callPortalRequest(sd_bus* bus, const PortalCall& call, const std::string& token,
                                       std::chrono::milliseconds timeout,
                                       const PortalCancellation* cancellation = nullptr);

// Walks the a{sv} dictionary at the message's read position: `entry` is called with each key and the
// signature of its value, and reads the variant or skips it (0 or more) or fails (negative).
int forEachPortalEntry(sd_bus_message* message, const std::function<int(const char* key, const char* type)>& entry);

// Reads an a{sv} results dictionary at the message's read position.
int readPortalResults(sd_bus_message* message, PortalResults& results);

}  // namespace velkora::platform::linux_bus
