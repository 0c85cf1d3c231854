#pragma once
// The "Stay Awake with Lid Closed" row of the sender's system settings: shows what the sender controller
// publishes about closed-lid use and hands every click to it. It keeps no state of its own beyond the last
// notice it announced. Main actor.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "power/ClosedLid.h"

namespace velkora {

class ClosedLidAvailabilityRow {
public:
    // What the row reads and asks of its owner (the sender controller).
    class Host {
    public:
        virtual ClosedLidState closedLidState() const = 0;
        virtual const std::optional<ClosedLidNotice>& closedLidNotice() const = 0;
        virtual bool closedLidPreventedSleepBeforeAction() const = 0;
        virtual void refreshClosedLidState() = 0;
        // Runs a change off the main actor; dropped while one runs.
        virtual void runClosedLidAction(std::string label, std::function<void(ClosedLidAvailabilityModel&)> action) = 0;
        // Asks the confirmation for turning back on sleep that someone else turned off.
        virtual void askExternalRestore() = 0;
        virtual void dismissClosedLidNotice() = 0;

    protected:
        ~Host() = default;
    };

    static constexpr const char* kTitle = "Stay Awake with Lid Closed";
    enum class Dot { dimmed, green, blue, orange };

    explicit ClosedLidAvailabilityRow(Host& host) : host_(host) {}

    // The row came on screen: the setting is read again.
    void shown();
    // The owner published new values: a new notice is announced (`announce`), once.
    void published();
    std::function<void(const std::string&)> announce;

    Dot dot() const;
    // No toggle while the setting cannot be read: the title and "Unknown" instead.
    bool showsToggle() const { return state() != ClosedLidState::unknown; }
    bool toggleOn() const;
    bool toggleEnabled() const;
    std::string accessibilityValue() const;
    void setToggle(bool on);

    std::string description() const;
    bool showsProgress() const { return state() == ClosedLidState::authorizing; }
    // "Turn Sleep Back On…" or "Check Again", with the description; none otherwise.
    std::optional<std::string> descriptionButton() const;
    void clickDescriptionButton();

    std::optional<std::string> noticeText() const;
    // The question's two answers, or none for a notice that only says something.
    std::vector<std::string> noticeButtons() const;
    void clickNoticeButton(size_t index);

private:
    ClosedLidState state() const { return host_.closedLidState(); }
    std::optional<ClosedLidNotice::Kind> noticeKind() const;

    Host& host_;
    std::optional<ClosedLidNotice> announced_;
};

}  // namespace velkora
