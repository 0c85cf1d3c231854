#pragma once
// This computer's clipboard through the toolkit: on X the CLIPBOARD selection. Its change count is a
// counter raised on every change another program makes and on every write of ours. Main thread only.
#include <QObject>
#include <cstdint>

#include <functional>

#include "clipboard/ClipboardPasteboard.h"
#include "workspace/client/ClipboardModel.h"

namespace velkora {

// The same clipboard serves the sender role's hub and the receiver role's client.
class QtClipboardPasteboard final : public ClipboardPasteboard, public ClipboardPlatform {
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
    int64_t changes_ = 0;
    QMetaObject::Connection watch_;
};

}  // namespace velkora
