#pragma once
// The quick view under the menu-bar item: the active displays with their state and buttons, the session
// this computer shows as a display (with a way back to its video window), "Open Settings…" and "Quit".
// Built fresh on each open and rebuilt when the controllers announce a change.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

namespace velkora {

class SenderController;
class ReceiverController;

class MenuBarQuickView final : public QWidget {
public:
    // `receiver`: the receiver role's controller; none: the view shows no receiver session.
    // `openReceiverSettings`: opens the receiver's settings window, offered under the role switch while
    // the receiver runs; none: not offered.
    MenuBarQuickView(SenderController& controller, std::function<void()> quit, QWidget* parent = nullptr,
                     ReceiverController* receiver = nullptr, std::function<void()> openReceiverSettings = {});
    ~MenuBarQuickView() override;
    // Builds the content again from the controller's current values.
    void rebuild();

private:
    void queueRebuild();
    // The receiver role's session, when there is one to show; answers whether it added it.
    bool addReceiverBlock();
    // `control` is known across rebuilds as `key`: the keyboard focus stays on it when the view is built
    // again. Gives `control`.
    template <class Control>
    Control* keep(Control* control, const std::string& key) {
        controls_[key] = control;
        return control;
    }

    SenderController& controller_;
    std::function<void()> quit_;
    ReceiverController* receiver_ = nullptr;
    std::function<void()> openReceiverSettings_;
    uint64_t observation_ = 0;
    uint64_t receiverObservation_ = 0;
    bool rebuildQueued_ = false;
    std::map<std::string, QPointer<QWidget>> controls_;  // this build's controls that take the focus, by key
};

}  // namespace velkora
