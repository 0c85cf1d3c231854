#pragma once
// The pointer seen on monitors of GNOME's compositor: each monitor watched is recorded by a screen cast
// of its own that carries the pointer as metadata (MutterScreenCaptureService), and where that metadata
// puts the pointer while it is on the monitor is the sighting; a stream of a monitor the pointer is not on
// tells nothing. The casts end with the object.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/input/PointerSighting.h"

namespace velkora {

class MutterPointerScreen;
class ScreenCaptureStream;
class SerialQueue;

class MutterPointerSighting final : public PointerSighting {
public:
    // Watches the monitors `displays`; none when not one of them could be recorded.
    static std::unique_ptr<MutterPointerSighting> watch(const std::vector<uint32_t>& displays);
    ~MutterPointerSighting() override;
    MutterPointerSighting(const MutterPointerSighting&) = delete;
    MutterPointerSighting& operator=(const MutterPointerSighting&) = delete;

    std::optional<ScreenPoint> waitFor(std::optional<ScreenRect> area, Duration limit) override;

private:
    MutterPointerSighting();

    std::shared_ptr<MutterPointerScreen> seen_;  // told by this sighting's streams alone
    std::shared_ptr<SerialQueue> queue_;
    std::vector<std::shared_ptr<ScreenCaptureStream>> streams_;
    std::shared_ptr<void> watch_;
    struct News {
        std::mutex lock;
        std::condition_variable moved;
        uint64_t count = 0;
    };
    std::shared_ptr<News> news_ = std::make_shared<News>();
};

}  // namespace velkora
