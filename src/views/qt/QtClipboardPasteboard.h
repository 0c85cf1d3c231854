#pragma once
// This computer's clipboard through the toolkit: on X the CLIPBOARD selection. Its change count is a
// counter raised on every change another program makes and on every write of ours. Main thread only.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>

#include <functional>
#include <memory>

class QMimeData;
class QWindow;

#include "clipboard/ClipboardPasteboard.h"
#include "receiver/clipboard/ClipboardModel.h"

namespace velkora {

// The same clipboard serves the sender role's hub and the receiver role's client.
//
// On X a program takes the clipboard at the time of the last event it saw, and the server refuses the take
// when another program took it later. A program that sees no input of its own (the sender's hub) would lose
// every write that way, so on X a write first fetches the server's time and puts the copy on the clipboard
// once the toolkit has seen it.
class QtClipboardPasteboard final : public ClipboardPasteboard, public ClipboardPlatform, private QAbstractNativeEventFilter {
public:
    QtClipboardPasteboard();
    ~QtClipboardPasteboard() override;
    QtClipboardPasteboard(const QtClipboardPasteboard&) = delete;
    QtClipboardPasteboard& operator=(const QtClipboardPasteboard&) = delete;

    int64_t changeCount() const override { return changes_; }
    // Text as UTF-8, links and copied files from the URI list, HTML, RTF, PNG and JPEG as they are, and
    // another picture format turned into PNG.
    ClipboardContents read() const override;
    void write(const ClipboardWrite& contents) override;

    int64_t writeItems(const Items& items) override;
    std::optional<std::pair<Items, std::vector<File>>> readItems(bool textOnly, int64_t limit) override;

    // Runs after every change of the clipboard, own writes included.
    std::function<void()> changed;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void place();

    int64_t changes_ = 0;
    QMetaObject::Connection watch_;
    // On X: a window that is never shown, whose property changes bring the server's time.
    std::unique_ptr<QWindow> clock_;
    uint32_t clockAtom_ = 0;
    // The copy waiting for the server's time; a later write replaces it.
    std::unique_ptr<QMimeData> waiting_;
    QObject alive_;
};

}  // namespace velkora
