#pragma once
// The privacy shield's windows on X: a black cover per monitor with the moving message, the small panel
// with the reveal button and the short on/off notice. All are override-redirect windows above every other
// window but a question the owner answers, which stays above them while it is shown; covers and notice let
// pointer input through to what lies below, so the shield hides without stopping anyone from working this
// computer. While the owner check runs, the authentication agent's dialog is raised above the covers. Main
// thread only.
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/InputOrigin.h"
#include "power/PrivacyShield.h"

class QWidget;

namespace velkora {

class InputOriginTracker;
class PhysicalInputWatch;
class PrivacyShieldCoverView;

class PrivacyShieldWindows final : public PrivacyShield::Host {
public:
    struct Callbacks {
        // The reveal button was clicked by input from this origin.
        std::function<void(InputOrigin)> revealClicked;
        // This computer's own keyboard or pointer was used.
        std::function<void()> physicalInput;
    };
    explicit PrivacyShieldWindows(Callbacks callbacks);
    ~PrivacyShieldWindows() override;

    std::vector<uint32_t> windowIDs() override;
    size_t coverCount() override { return covers_.size(); }
    void addCover() override;
    void showCover(size_t index, PixelRect pixels, int64_t step, PrivacyShieldPolicy::CoverLook look) override;
    void hideCover(size_t index) override;
    void restyleCovers(int64_t step, PrivacyShieldPolicy::CoverLook look) override;
    void letAuthenticationAbove(bool above) override;
    void showRevealButton(PixelRect screen, int64_t step, double alpha, bool animated) override;
    void hideRevealButton() override;
    void showNotice(bool on, PixelRect screen) override;
    void hideNotice() override;
    bool watchPhysicalInput() override;
    void stopWatchingPhysicalInput() override;

    // The panel with the reveal button (for tests that click it).
    QWidget& revealPanel() { return *reveal_; }

private:
    void raisePanels();
    // Puts the shield's windows that stand over an owner's question shown now just under it.
    void stayUnderOwnersQuestions();
    void raiseAuthenticationDialogs();

    Callbacks callbacks_;
    std::unique_ptr<InputOriginTracker> tracker_;
    std::unique_ptr<QWidget> reveal_;
    std::unique_ptr<QWidget> notice_;
    std::vector<std::unique_ptr<PrivacyShieldCoverView>> covers_;
    std::unique_ptr<PhysicalInputWatch> watch_;
    QTimer dialogRaise_;
};

}  // namespace velkora
