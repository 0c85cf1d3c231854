#pragma once
// This computer's clipboard through the toolkit: on X the CLIPBOARD selection. Its change count is a
// counter raised on every change the toolkit reports, own writes included. Main thread only.
#include <QObject>
#include <cstdint>

#include "clipboard/ClipboardPasteboard.h"

namespace velkora {

class QtClipboardPasteboard final : public ClipboardPasteboard {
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

private:
    int64_t changes_ = 0;
    QMetaObject::Connection watch_;
};

}  // namespace velkora
