#pragma once
// Whether one session's device may see this computer's files: the consent its "state" request starts, the
// grant the owner's answer gives, the capabilities added for the session, the one access request that
// waits for the owner, and withdrawal. An "always" grant is derived again from the device's stored policy
// at every request, so a changed policy applies at once. Lives in the file service; used on its queue.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/FilesDevicePolicy.h"
#include "files/RemoteFileRoots.h"
#include "wire/FilesWire.h"

namespace velkora {

class FilesConsent {
public:
    class Host {
    public:
        virtual ~Host() = default;
        virtual void send(const nlohmann::ordered_json& message) = 0;
        // Asks the owner: none for browsing at all, a set for capabilities added to a grant.
        virtual void askOwner(std::optional<FilesCapabilities> capabilities) = 0;
        virtual void log(std::string_view line) = 0;
        virtual bool isEnabled() = 0;
        // The device's stored policy now; none when the session has no device identity to read it by.
        virtual std::optional<FilesDevicePolicy> storedPolicy() = 0;
        virtual std::vector<RemoteFileRoot> roots(FilesScope scope) = 0;
    };

    enum class State : uint8_t { none, asking, denied, revoked, granted };

    explicit FilesConsent(Host& host) : host_(host) {}

    // The grant in force, with the session's added capabilities; none when there is none, which may leave
    // the state denied (the stored policy blocks) or revoked (an always grant whose policy is no longer).
    std::optional<FilesGrant> effectiveGrant();
    // The error every request but "state" gets in this state; none once a grant is in force (`grant` set).
    std::optional<std::string_view> refusal(std::optional<FilesGrant>& grant);
    // "state": starts consent when there is none (or it was withdrawn), else answers with the state.
    void stateRequest(std::optional<int64_t> req);
    void sendState(std::optional<int64_t> req);
    void requestAccess(const nlohmann::json& request, std::optional<int64_t> req, const FilesGrant& grant);
    // The owner's answers; an answer nobody waits for is ignored.
    void applyDecision(std::optional<FilesGrant> grant);
    void answerAccess(std::optional<FilesCapabilities> capabilities);
    void revoke();
    void stop() { state_ = State::none; }
    State state() const { return state_; }

private:
    struct PendingAccess {
        FilesCapabilities capabilities;
        std::optional<int64_t> req;
    };

    Host& host_;
    State state_ = State::none;
    std::optional<FilesGrant> grant_;
    FilesCapabilities sessionCapabilities_;
    std::optional<PendingAccess> pending_;
};

}  // namespace velkora
