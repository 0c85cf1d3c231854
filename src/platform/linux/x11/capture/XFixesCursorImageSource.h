#pragma once
// The pointer's picture from XFixes (GetCursorImage), converted from premultiplied ARGB to plain RGBA.
// A new picture is told through the X server's pointer change watch, when given one.
// Thread contract: any thread; each call is one round trip on the source's own connection.
#include <memory>

#include "foundation/Result.h"
#include "platform/capture/CursorImageSource.h"

namespace velkora {

class XServerConnection;
class XPointerChanges;

class XFixesCursorImageSource final : public CursorImageSource {
public:
    // Fails when the server lacks XFixes 4.
    static Result<std::shared_ptr<XFixesCursorImageSource>> open(std::shared_ptr<XServerConnection> connection,
                                                                 std::shared_ptr<XPointerChanges> changes = nullptr);

    std::optional<CursorPicture> current() override;
    std::shared_ptr<void> watchChanges(std::function<void()> changed) override;

private:
    XFixesCursorImageSource(std::shared_ptr<XServerConnection> connection, std::shared_ptr<XPointerChanges> changes)
        : connection_(std::move(connection)), changes_(std::move(changes)) {}
    std::shared_ptr<XServerConnection> connection_;
    std::shared_ptr<XPointerChanges> changes_;
};

// Premultiplied ARGB words (as XFixes sends them) to plain RGBA bytes.
std::vector<uint8_t> unpremultipliedRGBA(const uint32_t* argb, size_t count);

}  // namespace velkora
