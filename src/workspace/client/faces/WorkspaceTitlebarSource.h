#pragma once
// What the title bar's workspace buttons read and do: whether the sender offers Window view (and why
// not), the window picker's opening and the arranging switch. The workspace model implements it. Main
// actor only.
#include <cstdint>
#include <functional>

namespace velkora {

class WorkspaceTitlebarSource {
public:
    virtual ~WorkspaceTitlebarSource() = default;

    virtual bool available() const = 0;
    virtual bool windowsNeedX11Session() const = 0;
    virtual bool windowMode() const = 0;
    // Opens the window picker to add windows (not to replace one).
    virtual void openWindowOverview() = 0;
    virtual bool arranging() const = 0;
    virtual void setArranging(bool arranging) = 0;

    // Observers are told after every change of what is read here.
    virtual uint64_t observe(std::function<void()> observer) = 0;
    virtual void unobserve(uint64_t id) = 0;
};

}  // namespace velkora
