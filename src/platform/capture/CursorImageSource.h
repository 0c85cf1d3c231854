#pragma once
// The pointer's current picture, as the display server shows it. Any thread; a call may wait for one
// round trip to the display server.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velkora {

// 8-bit RGBA rows, not premultiplied, width x height pixels without padding.
struct CursorImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

struct CursorPicture {
    CursorImage image;
    int hotX = 0;  // the hot spot, in pixels from the picture's top-left corner
    int hotY = 0;
};

class CursorImageSource {
public:
    virtual ~CursorImageSource() = default;
    // None when the server cannot be asked or shows no picture.
    virtual std::optional<CursorPicture> current() = 0;
    // Calls `changed` (from any thread; one call may stand for several changes) soon after the picture
    // changed, until the returned handle is dropped. None when this source cannot tell: then only reading
    // the picture again shows a change.
    virtual std::shared_ptr<void> watchChanges(std::function<void()> changed) {
        (void)changed;
        return nullptr;
    }
};

}  // namespace velkora
