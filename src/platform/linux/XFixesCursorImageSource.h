#pragma once
// The pointer's picture from XFixes (GetCursorImage), converted from premultiplied ARGB to plain RGBA.
// Thread contract: any thread; each call is one round trip on the source's own connection.
#include <memory>

#include "foundation/Result.h"
#include "platform/CursorImageSource.h"

namespace velkora {

class XServerConnection;

class XFixesCursorImageSource final : public CursorImageSource {
public:
    // Fails when the server lacks XFixes 4.
    static Result<std::shared_ptr<XFixesCursorImageSource>> open(std::shared_ptr<XServerConnection> connection);

    std::optional<CursorPicture> current() override;

private:
    explicit XFixesCursorImageSource(std::shared_ptr<XServerConnection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<XServerConnection> connection_;
};

// Premultiplied ARGB words (as XFixes sends them) to plain RGBA bytes.
std::vector<uint8_t> unpremultipliedRGBA(const uint32_t* argb, size_t count);

}  // namespace velkora
