#pragma once
#include <cstdint>
#include <string>

namespace velkora {

// This computer's clipboard as the hub sees it.
class ClipboardPasteboard {
public:
    virtual ~ClipboardPasteboard() = default;
    // Rises with every change of the clipboard's contents.
    virtual int64_t changeCount() const = 0;
    // Whether this program may read the clipboard: "default", "ask", "allowed" or "denied".
    virtual std::string readAccess() const { return "allowed"; }
};

}  // namespace velkora
