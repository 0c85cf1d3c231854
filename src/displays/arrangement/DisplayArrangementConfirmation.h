#pragma once
// What the owner is asked before a device moves the displays, and the answer: the question (device,
// each move), the decision, the texts that describe each move, and the per-device "always allow"
// record in the user defaults ("displayArrangementAlwaysAllow.v1": peer ID -> pinned key, Base64).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays/DisplayGeometry.h"

namespace velkora {

class UserDefaults;

struct DisplayArrangementConfirmationRequest {
    struct Change {
        DisplayID id = 0;
        DisplayRect before;  // the display's current frame
        DisplayPoint after;  // its new origin, relative to the main display
        bool operator==(const Change&) const = default;
    };
    uint64_t token = 0;
    std::string deviceName;
    std::vector<Change> changes;  // ascending display ID
    DisplayRect mainFrame;        // (0, 0) and the main display's size
    bool operator==(const DisplayArrangementConfirmationRequest&) const = default;
};

// allow and deny are the owner's; busy: another arrangement question is on screen; unavailable: no one
// could be asked.
enum class DisplayArrangementDecision : uint8_t { allow, deny, busy, unavailable };

// Asks the owner and withdraws the question. Both return at once; `done` is called at most once, on
// the main actor, and never for a withdrawn question.
class DisplayArrangementConfirming {
public:
    using Completion = std::function<void(DisplayArrangementDecision)>;
    virtual ~DisplayArrangementConfirming() = default;
    virtual void present(const DisplayArrangementConfirmationRequest& request, Completion done) = 0;
    virtual void dismiss(uint64_t token) = 0;
};

// The one confirmer: two closures the session installs.
class ClosureDisplayArrangementConfirmer final : public DisplayArrangementConfirming {
public:
    ClosureDisplayArrangementConfirmer(
        std::function<void(const DisplayArrangementConfirmationRequest&, Completion)> present,
        std::function<void(uint64_t)> dismiss)
        : present_(std::move(present)), dismiss_(std::move(dismiss)) {}
    void present(const DisplayArrangementConfirmationRequest& request, Completion done) override {
        present_(request, std::move(done));
    }
    void dismiss(uint64_t token) override { dismiss_(token); }

private:
    std::function<void(const DisplayArrangementConfirmationRequest&, Completion)> present_;
    std::function<void(uint64_t)> dismiss_;
};

// "right of the main display (1512, 0)" and the like; ties go to the horizontal text.
std::string describePosition(const DisplayRect& rect, const DisplayRect& main);

// The panel's lines: "<name>: <old> → <new>" for the first `limit` changes, then "and <n> more".
// A display without a name is "Display <id>".
std::vector<std::string> confirmationLines(const DisplayArrangementConfirmationRequest& request, size_t limit,
                                           const std::map<DisplayID, std::string>& names);

// Whether the owner always allows this device, pinned by this key; an empty key never is.
bool isArrangementAlwaysAllowed(const std::string& peerID, const std::optional<std::string>& key,
                                const UserDefaults& defaults);
// Stores the key for the device, or removes the device's entry without one.
void setArrangementAlwaysAllowed(const std::optional<std::string>& key, const std::string& peerID,
                                 UserDefaults& defaults);

}  // namespace velkora
