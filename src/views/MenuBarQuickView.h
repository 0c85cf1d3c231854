#pragma once
// The quick view under the menu-bar item: the active displays with their state and buttons, "Open
// Settings…" and "Quit". Built fresh on each open and rebuilt when the controllers announce a change.
#include <QWidget>
#include <functional>

namespace velkora {

class SenderController;
class ReceiverController;

class MenuBarQuickView final : public QWidget {
public:
    MenuBarQuickView(SenderController& controller, std::function<void()> quit, QWidget* parent = nullptr);
    ~MenuBarQuickView() override;
    // Builds the content again from the controller's current values.
    void rebuild();

private:
    SenderController& controller_;
    std::function<void()> quit_;
    uint64_t observation_ = 0;
    bool rebuildQueued_ = false;
};

}  // namespace velkora
