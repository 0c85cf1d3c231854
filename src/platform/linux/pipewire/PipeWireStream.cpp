#include "platform/linux/pipewire/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "foundation/AsioQueue.h"
#include "foundation/Log.h"
#include "foundation/loglines/RefusalLogThrottle.h"

namespace velkora {

namespace {

// Pictures larger than this are no screen we could encode; a producer claiming one is not believed.
constexpr int kLargestSide = 16384;
// The largest pointer picture taken, and the room asked for in each buffer's pointer metadata: GNOME's
// compositor offers its pointer metadata only at room for 384 x 384, and a smaller offer gets buffers
// without any (no pointer position at all).
constexpr int kLargestCursorSide = 384;
// Pictures lent out in the producer's own buffers, at most; and the buffers the producer keeps at least,
// so that it never waits for a consumer. Beyond either, pictures are copied.
constexpr int kMostHeld = 2;
constexpr int kLeftToProducer = 2;

void initPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Making a context reads the user's name through getpwuid's shared buffer: two streams opened at once
// on different queues would read it over each other.
std::mutex& contextMakingMutex() {
    static std::mutex mutex;
    return mutex;
}

RefusalLogThrottle& badBufferLog() {
    static RefusalLogThrottle throttle(SystemClock::shared(), 1, std::chrono::seconds(10));
    return throttle;
}

// A buffer's time is the producer's monotonic clock in nanoseconds; our clock counts sleep too.
double presentationOf(int64_t monotonicNanos) {
    timespec monotonic{};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const int64_t nowMonotonic = int64_t(monotonic.tv_sec) * 1'000'000'000 + monotonic.tv_nsec;
    const double now = std::chrono::duration<double>(ContinuousClock::now().time_since_epoch()).count();
    if (monotonicNanos <= 0 || monotonicNanos > nowMonotonic) return now;
    return now - double(nowMonotonic - monotonicNanos) / 1e9;
}

// Plain heap buffers handed out as PixelBuffers; one comes back when its last holder drops it, and the
// memory outlives the pool while a holder keeps it.
class HeapPixelPool {
public:
    HeapPixelPool(int count, int width, int height)
        : state_(std::make_shared<State>()), count_(count), width_(width), height_(height) {
        for (int i = 0; i < count; ++i)
            state_->free.push_back(std::shared_ptr<uint8_t[]>(new uint8_t[size_t(width) * size_t(height) * 4]));
    }
    int width() const { return width_; }
    int height() const { return height_; }
    int lent() const {
        std::lock_guard lock(state_->mutex);
        return count_ - int(state_->free.size());
    }

    // A free buffer to fill, or none while every one is lent out.
    std::optional<std::pair<std::shared_ptr<uint8_t[]>, PixelBuffer>> take() {
        std::shared_ptr<uint8_t[]> storage;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->free.empty()) return std::nullopt;
            storage = std::move(state_->free.back());
            state_->free.pop_back();
        }
        uint8_t* base = storage.get();
        std::shared_ptr<const void> owner(base, [state = state_, storage](const void*) mutable {
            std::lock_guard lock(state->mutex);
            state->free.push_back(std::move(storage));
        });
        return std::make_pair(storage, PixelBuffer{owner, base, width_, height_, width_ * 4});
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<uint8_t[]>> free;
    };
    std::shared_ptr<State> state_;
    int count_;
    int width_;
    int height_;
};

// A producer's shared-memory buffer mapped by us, apart from PipeWire's own mapping, so that a picture
// lent out in it stays readable after the stream has let the buffer go.
class SharedMapping {
public:
    // Maps `length` bytes from `offset` of `fd`; none when it cannot be mapped.
    static std::shared_ptr<const SharedMapping> map(int fd, uint64_t offset, uint64_t length) {
        if (fd < 0 || length == 0) return nullptr;
        const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
        const uint64_t start = offset / page * page;
        const size_t mapped = size_t(offset - start + length);
        void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd, off_t(start));
        if (base == MAP_FAILED) return nullptr;
        return std::shared_ptr<const SharedMapping>(
            new SharedMapping(base, mapped, static_cast<const uint8_t*>(base) + (offset - start)));
    }
    ~SharedMapping() { ::munmap(base_, length_); }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    const uint8_t* data() const { return data_; }

private:
    SharedMapping(void* base, size_t length, const uint8_t* data) : base_(base), length_(length), data_(data) {}
    void* base_;
    size_t length_;
    const uint8_t* data_;
};

std::optional<CursorPicture> cursorPictureOf(const spa_meta_bitmap& bitmap, size_t bytesAfterBitmap) {
    const int width = int(bitmap.size.width);
    const int height = int(bitmap.size.height);
    if (bitmap.offset == 0 || width <= 0 || height <= 0) return std::nullopt;
    if (width > kLargestCursorSide || height > kLargestCursorSide) return std::nullopt;
    const bool rgba = bitmap.format == SPA_VIDEO_FORMAT_RGBA;
    const bool bgra = bitmap.format == SPA_VIDEO_FORMAT_BGRA;
    if (!rgba && !bgra) return std::nullopt;
    const int64_t stride = bitmap.stride;
    if (stride < int64_t(width) * 4) return std::nullopt;
    if (bitmap.offset < sizeof(spa_meta_bitmap) ||
        uint64_t(bitmap.offset) + uint64_t(stride) * uint64_t(height - 1) + uint64_t(width) * 4 > bytesAfterBitmap)
        return std::nullopt;
    const auto* source = reinterpret_cast<const uint8_t*>(&bitmap) + bitmap.offset;
    CursorPicture picture;
    picture.image.width = width;
    picture.image.height = height;
    picture.image.rgba.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = source + size_t(stride) * size_t(y);
        uint8_t* out = picture.image.rgba.data() + size_t(width) * 4 * size_t(y);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * 4;
            out[x * 4 + 0] = rgba ? p[0] : p[2];
            out[x * 4 + 1] = p[1];
            out[x * 4 + 2] = rgba ? p[2] : p[0];
            out[x * 4 + 3] = p[3];
        }
    }
    return picture;
}

// The part of a `width` x `height` buffer its video-crop metadata marks as the picture: a window's stream
// is the size of its monitor, with the window's part marked. A part reaching past the buffer is cut to
// it; the whole buffer when it marks none, or a part wholly outside it.
PixelRect croppedPart(const spa_buffer* buffer, int width, int height) {
    const PixelRect whole{0, 0, width, height};
    const auto* crop = static_cast<const spa_meta_region*>(
        spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
    if (!crop || !spa_meta_region_is_valid(crop)) return whole;
    const int64_t left = std::max<int64_t>(crop->region.position.x, 0);
    const int64_t top = std::max<int64_t>(crop->region.position.y, 0);
    const int64_t right = std::min<int64_t>(int64_t(crop->region.position.x) + crop->region.size.width, width);
    const int64_t bottom = std::min<int64_t>(int64_t(crop->region.position.y) + crop->region.size.height, height);
    if (right <= left || bottom <= top) return whole;
    return PixelRect{int(left), int(top), int(right - left), int(bottom - top)};
}

}  // namespace

std::optional<std::string> pipeWireBufferFault(const PipeWireBufferShape& shape) {
    if (!shape.mapped) return "buffer is not mapped";
    if (shape.width <= 0 || shape.height <= 0 || shape.width > kLargestSide || shape.height > kLargestSide)
        return "size " + std::to_string(shape.width) + "x" + std::to_string(shape.height) + " is not a picture";
    const uint64_t row = uint64_t(shape.width) * 4;
    if (shape.stride < 0 || uint64_t(shape.stride) < row)
        return "stride " + std::to_string(shape.stride) + " is shorter than a row of " + std::to_string(row) + " bytes";
    const uint64_t needed = uint64_t(shape.stride) * uint64_t(shape.height - 1) + row;
    if (uint64_t(shape.size) < needed)
        return "chunk of " + std::to_string(shape.size) + " bytes is shorter than its " + std::to_string(needed);
    if (uint64_t(shape.offset) + needed > uint64_t(shape.maxSize))
        return "rows end past the " + std::to_string(shape.maxSize) + " mapped bytes";
    return std::nullopt;
}

struct PipeWireStream::Core : std::enable_shared_from_this<Core> {
    PipeWireStreamOptions options;
    PipeWireStreamEvents events;
    std::shared_ptr<Executor> eventsExecutor;
    std::weak_ptr<SerialQueue> queue;
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

    pw_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    spa_hook registryListener{};
    // The stream was unlinked or failed: why, and the daemon's sync that ends it once its news is read.
    std::optional<std::string> unlinked;
    int unlinkedSync = -1;
    std::unique_ptr<asio::posix::stream_descriptor> loopDescriptor;

    mutable std::mutex sizeMutex;
    std::optional<std::pair<int, int>> negotiated;  // guarded by sizeMutex
    std::unique_ptr<HeapPixelPool> pool;
    bool wasConnected = false;
    bool ended = false;
    std::atomic<bool> processPosted{false};  // a call from the data thread waits on our queue
    static thread_local const Core* iterating;  // the stream whose loop this thread runs right now
    PipeWireCursor cursor;
    bool cursorKnown = false;
    std::optional<PixelRect> deliveredPart;  // the part of the buffers the last picture showed

    // The stream's buffers, each with our own mapping of its memory when it is shared memory; a buffer
    // lent out as a picture stays dequeued until the picture's last holder lets go.
    struct Slot {
        std::shared_ptr<const SharedMapping> mapping;
        std::optional<std::string> fault;  // the memory is not what the buffer says it is
        uint64_t serial = 0;
        bool held = false;
    };
    std::unordered_map<pw_buffer*, Slot> slots;
    uint64_t nextSerial = 0;
    int held = 0;  // the slots marked held
    // What the last holders of lent-out pictures let go of, on whatever thread they were: read at the
    // next picture, so that letting go costs no job of its own. `lent` counts the pictures still held,
    // counted down at once so that a picture coming right after is not skipped as if one were.
    struct LetGo {
        std::mutex mutex;
        std::vector<std::pair<pw_buffer*, uint64_t>> buffers;
        int lent = 0;
    };
    std::shared_ptr<LetGo> letGo = std::make_shared<LetGo>();
    // Let go of, and queued with the next picture's buffers: one queued outside the process callback
    // made the stream miss the producer's next picture.
    std::vector<pw_buffer*> returned;

    ~Core() { close(); }

    void post(std::function<void()> job) {
        eventsExecutor->post([stopped = stopped, job = std::move(job)] {
            if (!stopped->load()) job();
        });
    }

    std::optional<Error> open(SerialQueue& serial) {
        initPipeWire();
        loop = pw_loop_new(nullptr);
        if (!loop) return Error{"cannot make a PipeWire loop", errno};
        {
            std::lock_guard lock(contextMakingMutex());
            context = pw_context_new(loop, nullptr, 0);
        }
        if (!context) return Error{"cannot make a PipeWire context", errno};
        const int fd = options.remoteFd;
        options.remoteFd = -1;  // the context owns it from here on, even when connecting fails
        core = fd >= 0 ? pw_context_connect_fd(context, fd, nullptr, 0) : pw_context_connect(context, nullptr, 0);
        if (!core) return Error{"cannot reach the PipeWire daemon", errno};
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = [](void* data, uint32_t id, int, int res, const char* message) {
                auto* self = static_cast<Core*>(data);
                if (id == PW_ID_CORE)
                    self->end(std::string("the PipeWire daemon reported: ") + (message ? message : spa_strerror(res)));
            };
            e.done = [](void* data, uint32_t id, int seq) {
                auto* self = static_cast<Core*>(data);
                if (id == PW_ID_CORE && self->unlinked && seq == self->unlinkedSync) self->end(*self->unlinked);
            };
            return e;
        }();
        pw_core_add_listener(core, &coreListener, &coreEvents, this);
        // The node's removal tells a producer that went for good (a window that closed) from a stream that
        // failed while its producer stays.
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        if (!registry) return Error{"cannot read the PipeWire daemon's registry", errno};
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global_remove = [](void* data, uint32_t id) {
                auto* self = static_cast<Core*>(data);
                if (id == self->options.nodeID) self->end("the PipeWire stream's node is gone", kPipeWireNodeGone);
            };
            return e;
        }();
        pw_registry_add_listener(registry, &registryListener, &registryEvents, this);

        pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                      PW_KEY_MEDIA_ROLE, "Screen", nullptr);
        stream = pw_stream_new(core, options.name.c_str(), properties);
        if (!stream) return Error{"cannot make a PipeWire stream", errno};
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
                static_cast<Core*>(data)->stateChanged(state, error);
            };
            e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
                static_cast<Core*>(data)->paramChanged(id, param);
            };
            e.process = [](void* data) { static_cast<Core*>(data)->processCalled(); };
            e.add_buffer = [](void* data, pw_buffer* buffer) { static_cast<Core*>(data)->addBuffer(buffer); };
            e.remove_buffer = [](void* data, pw_buffer* buffer) { static_cast<Core*>(data)->removeBuffer(buffer); };
            return e;
        }();
        pw_stream_add_listener(stream, &streamListener, &streamEvents, this);

        uint8_t storage[2048];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        spa_fraction rate = SPA_FRACTION(0, 1);
        spa_fraction slowest = SPA_FRACTION(0, 1);
        spa_fraction fastest = SPA_FRACTION(1000, 1);
        // A producer that paces itself (a compositor sends a picture only when the screen changed) says
        // how often it may send at most; the fastest it offers is taken.
        spa_fraction maxRate = SPA_FRACTION(240, 1);
        spa_fraction slowestMax = SPA_FRACTION(1, 1);
        const auto format = [&](spa_rectangle wanted, spa_rectangle smallest, spa_rectangle largest) {
            return static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
                SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&wanted, &smallest, &largest),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest),
                SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &slowestMax, &fastest)));
        };
        // A producer that lets the consumer choose fixes the size at its own default unless the consumer
        // offers one size only: the preferred size alone comes first, any size after it for a producer of
        // a size of its own.
        const spa_pod* params[2];
        uint32_t paramCount = 0;
        if (options.preferredSize) {
            const spa_rectangle only =
                SPA_RECTANGLE(uint32_t(options.preferredSize->first), uint32_t(options.preferredSize->second));
            params[paramCount++] = format(only, only, only);
        }
        params[paramCount++] = format(options.preferredSize ? SPA_RECTANGLE(uint32_t(options.preferredSize->first),
                                                                            uint32_t(options.preferredSize->second))
                                                            : SPA_RECTANGLE(1920, 1080),
                                      SPA_RECTANGLE(1, 1), SPA_RECTANGLE(kLargestSide, kLargestSide));
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                           PW_STREAM_FLAG_DONT_RECONNECT);
        if (int res = pw_stream_connect(stream, PW_DIRECTION_INPUT, options.nodeID, flags, params, paramCount); res < 0)
            return Error{std::string("cannot connect to PipeWire node ") + std::to_string(options.nodeID) + ": " +
                             spa_strerror(res),
                         -res};

        const int loopFd = pw_loop_get_fd(loop);
        loopDescriptor = std::make_unique<asio::posix::stream_descriptor>(strandOf(serial), loopFd);
        iterate();
        return std::nullopt;
    }

    // Runs what the loop has ready, then waits for its descriptor again.
    void iterate() {
        if (!loop || !loopDescriptor) return;
        const Core* const outer = iterating;
        iterating = this;
        pw_loop_enter(loop);
        while (pw_loop_iterate(loop, 0) > 0) {
            if (!loop) break;
        }
        if (loop) pw_loop_leave(loop);
        iterating = outer;
        if (!loopDescriptor || ended) return;
        loopDescriptor->async_wait(asio::posix::stream_descriptor::wait_read,
                                   [weak = weak_from_this()](const std::error_code& ec) {
                                       if (ec) return;
                                       if (auto self = weak.lock()) self->iterate();
                                   });
    }

    void stateChanged(pw_stream_state state, const char* error) {
        // Paused alone is only our node made: linked to a producer it is once a format was agreed. A stream
        // whose target never appears is unlinked again by the session manager, which is no producer gone.
        if (state == PW_STREAM_STATE_STREAMING) wasConnected = true;
        if (state == PW_STREAM_STATE_ERROR)
            endAfterNews(std::string("the PipeWire stream failed: ") + (error ? error : "unknown error"));
        else if (state == PW_STREAM_STATE_UNCONNECTED && wasConnected)
            endAfterNews("the PipeWire stream's producer went away");
    }

    // Ends the stream once the daemon told everything it sent before now: the node's removal, when the
    // node went, comes right after its links' and says so better.
    void endAfterNews(std::string reason) {
        if (ended || unlinked) return;
        unlinked = std::move(reason);
        unlinkedSync = pw_core_sync(core, PW_ID_CORE, 0);
        if (unlinkedSync < 0) end(*unlinked);
    }

    void paramChanged(uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format || !param) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return end("the PipeWire stream agreed on no video format");
        const int width = int(info.size.width);
        const int height = int(info.size.height);
        if (info.format != SPA_VIDEO_FORMAT_BGRx && info.format != SPA_VIDEO_FORMAT_BGRA)
            return end("the PipeWire stream agreed on a pixel format other than BGRx");
        if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
        {
            badBuffer("size " + std::to_string(width) + "x" + std::to_string(height) + " is not a picture");
            return;
        }
        {
            std::lock_guard lock(sizeMutex);
            negotiated = std::make_pair(width, height);
        }
        wasConnected = true;
        pool = std::make_unique<HeapPixelPool>(std::max(1, options.poolSize), width, height);
        deliveredPart.reset();

        uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const int stride = width * 4;
        const auto cursorMetaSize = [](int side) {
            return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
        };
        const spa_pod* params[5];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_CHOICE_RANGE_Int(stride * height, stride * height, INT32_MAX), SPA_PARAM_BUFFERS_stride,
            SPA_POD_CHOICE_RANGE_Int(stride, stride, INT32_MAX), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * 16, sizeof(spa_meta_region), sizeof(spa_meta_region) * 16)));
        params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64), cursorMetaSize(1), cursorMetaSize(kLargestCursorSide))));
        // A window's stream marks the window's part of each buffer.
        params[4] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        pw_stream_update_params(stream, params, 5);
    }

    void addBuffer(pw_buffer* buffer) {
        Slot slot;
        slot.serial = ++nextSerial;
        if (buffer->buffer->n_datas >= 1) {
            const spa_data& data = buffer->buffer->datas[0];
            // Reading past the end of a memory file faults: one shorter than the buffer is refused.
            struct stat info{};
            const uint64_t end = uint64_t(data.mapoffset) + data.maxsize;
            if (data.type == SPA_DATA_MemFd && data.fd >= 0 && ::fstat(int(data.fd), &info) == 0) {
                if (uint64_t(info.st_size) < end)
                    slot.fault = "memory of " + std::to_string(info.st_size) + " bytes is shorter than the " +
                                 std::to_string(end) + " its buffer maps";
                else
                    slot.mapping = SharedMapping::map(int(data.fd), data.mapoffset, data.maxsize);
            }
        }
        slots[buffer] = std::move(slot);
    }

    void removeBuffer(pw_buffer* buffer) {
        auto found = slots.find(buffer);
        if (found == slots.end()) return;
        if (found->second.held) --held;
        std::erase(returned, buffer);
        slots.erase(found);
    }

    int lentCount() const {
        std::lock_guard lock(letGo->mutex);
        return letGo->lent;
    }

    // A lent-out buffer goes back to the producer with the next picture; one the stream has let go
    // meanwhile is not ours to queue.
    void giveBack(pw_buffer* buffer, uint64_t serial) {
        auto found = slots.find(buffer);
        if (found == slots.end() || found->second.serial != serial || !found->second.held) return;
        found->second.held = false;
        --held;
        returned.push_back(buffer);
    }

    // The stream's data thread tells of a new picture through our loop: while iterate() runs the loop
    // the call comes on our queue, but libpipewire calls a loop nobody runs at that moment right away,
    // on the data thread itself, and that call is passed on to our queue.
    void processCalled() {
        if (iterating == this) return process();
        if (processPosted.exchange(true)) return;
        if (auto q = queue.lock()) q->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->processPosted = false;
                if (self->stream) self->process();
            }
        });
    }

    void process() {
        if (ended) return;
        std::vector<std::pair<pw_buffer*, uint64_t>> letGoOf;
        {
            std::lock_guard lock(letGo->mutex);
            letGoOf.swap(letGo->buffers);
        }
        for (const auto& [buffer, serial] : letGoOf) giveBack(buffer, serial);
        // Only the newest picture is handed on; the damage of the ones before it joins its own.
        std::vector<pw_buffer*> buffers;
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream)) buffers.push_back(buffer);
        if (buffers.empty()) return;
        PipeWireFrame frame;
        bool pointerSeen = false;
        std::optional<size_t> newestPicture;
        for (size_t i = 0; i < buffers.size(); ++i) {
            spa_buffer* buffer = buffers[i]->buffer;
            if (readCursor(buffer)) pointerSeen = true;
            if (hasPicture(buffer)) newestPicture = i;
        }
        bool fault = false;
        pw_buffer* lent = nullptr;
        if (newestPicture && !pool) {
            fault = !badBuffer("a picture came before any format");
        } else if (newestPicture) {
            // The picture is the part the newest buffer marks; the damage is told within it, and a part
            // that moved or changed its size changed anywhere.
            const PixelRect part = croppedPart(buffers[*newestPicture]->buffer, pool->width(), pool->height());
            for (size_t i = 0; i <= *newestPicture; ++i)
                if (hasPicture(buffers[i]->buffer)) readDamage(buffers[i]->buffer, part, frame.damage);
            if (deliveredPart && *deliveredPart != part) frame.damage.clear();
            fault = !takePicture(buffers[*newestPicture], part, frame, lent);
            if (frame.pixels) deliveredPart = part;
        }
        for (pw_buffer* buffer : buffers)
            if (buffer != lent) pw_stream_queue_buffer(stream, buffer);
        for (pw_buffer* buffer : returned) pw_stream_queue_buffer(stream, buffer);
        returned.clear();
        if (fault || (!frame.pixels && !pointerSeen)) return;
        if (cursorKnown) frame.cursor = cursor;
        cursor.picture.reset();  // sent once, with the frame that brought it
        post([onFrame = events.onFrame, frame = std::move(frame)]() mutable {
            if (onFrame) onFrame(std::move(frame));
        });
    }

    static bool hasPicture(const spa_buffer* buffer) {
        if (buffer->n_datas < 1 || !buffer->datas[0].chunk) return false;
        const spa_chunk& chunk = *buffer->datas[0].chunk;
        if (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) return false;
        auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) return false;
        return chunk.size > 0;  // an empty chunk carries only the pointer
    }

    bool readCursor(spa_buffer* buffer) {
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
        if (!meta || meta->size < sizeof(spa_meta_cursor)) return false;
        const auto* data = static_cast<const spa_meta_cursor*>(meta->data);
        if (!spa_meta_cursor_is_valid(data)) return false;
        cursorKnown = true;
        cursor.x = data->position.x;
        cursor.y = data->position.y;
        if (data->bitmap_offset == 0) return true;  // the same picture as before
        if (data->bitmap_offset < sizeof(spa_meta_cursor) ||
            uint64_t(data->bitmap_offset) + sizeof(spa_meta_bitmap) > meta->size) {
            badBufferLog().log("PipeWire stream: pointer picture outside its metadata");
            return true;
        }
        const auto* bitmap =
            reinterpret_cast<const spa_meta_bitmap*>(static_cast<const uint8_t*>(meta->data) + data->bitmap_offset);
        auto picture = cursorPictureOf(*bitmap, meta->size - data->bitmap_offset);
        cursor.visible = picture.has_value();
        if (picture) {
            picture->hotX = data->hotspot.x;
            picture->hotY = data->hotspot.y;
        }
        cursor.picture = std::move(picture);
        return true;
    }

    // The buffer's changed regions within `part`, in the part's own pixels.
    static void readDamage(spa_buffer* buffer, const PixelRect& part, std::vector<PixelRect>& damage) {
        spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
        if (!meta) return;
        spa_meta_region* region;
        spa_meta_for_each(region, meta) {
            if (!spa_meta_region_is_valid(region)) break;
            const int64_t left = std::max<int64_t>(region->region.position.x, part.x);
            const int64_t top = std::max<int64_t>(region->region.position.y, part.y);
            const int64_t right = std::min<int64_t>(int64_t(region->region.position.x) + region->region.size.width,
                                                    int64_t(part.x) + part.width);
            const int64_t bottom = std::min<int64_t>(int64_t(region->region.position.y) + region->region.size.height,
                                                     int64_t(part.y) + part.height);
            if (right > left && bottom > top)
                damage.push_back(PixelRect{int(left - part.x), int(top - part.y), int(right - left), int(bottom - top)});
        }
    }

    // Lends the picture out in the producer's own buffer (`lent` then names it: it stays dequeued) or,
    // when the producer could run short of buffers, copies it into a pooled one; false when the buffer is
    // bad (the stream then ends). Either way no more than the pool's size of pictures are out at once.
    bool takePicture(pw_buffer* whole, const PixelRect& part, PipeWireFrame& frame, pw_buffer*& lent) {
        spa_buffer* buffer = whole->buffer;
        const spa_data& data = buffer->datas[0];
        PipeWireBufferShape shape{pool->width(), pool->height(), data.chunk->stride, data.chunk->offset,
                                  data.chunk->size, data.maxsize, data.data != nullptr};
        if (auto fault = pipeWireBufferFault(shape)) return badBuffer(*fault);
        auto found = slots.find(whole);
        if (found != slots.end() && found->second.fault) return badBuffer(*found->second.fault);
        // Every picture the pool's size allows is still held: this one is skipped.
        if (lentCount() + pool->lent() >= std::max(1, options.poolSize)) return true;
        auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        const double presentation = presentationOf(header ? header->pts : 0);
        if (found != slots.end() && found->second.mapping && held < kMostHeld &&
            int(slots.size()) - held - int(returned.size()) - 1 >= kLeftToProducer) {
            Slot& slot = found->second;
            slot.held = true;
            ++held;
            lent = whole;
            {
                std::lock_guard lock(letGo->mutex);
                ++letGo->lent;
            }
            const uint8_t* base = slot.mapping->data() + data.chunk->offset + partOffset(part, shape.stride);
            std::shared_ptr<const void> owner(
                base, [letGo = letGo, whole, serial = slot.serial, mapping = slot.mapping](const void*) {
                    std::lock_guard lock(letGo->mutex);
                    --letGo->lent;
                    letGo->buffers.emplace_back(whole, serial);
                });
            frame.pixels = PixelBuffer{std::move(owner), base, part.width, part.height, shape.stride};
            frame.presentationSeconds = presentation;
            return true;
        }
        copyPicture(data, shape, part, frame);
        if (frame.pixels) frame.presentationSeconds = presentation;
        return true;
    }

    // Where the first pixel of `part` lies from the first of the buffer's rows.
    static size_t partOffset(const PixelRect& part, int stride) {
        return size_t(part.y) * size_t(stride) + size_t(part.x) * 4;
    }

    // Copies the picture's part into a pooled buffer (rows packed tight), unless every one is still held:
    // the picture is then skipped.
    void copyPicture(const spa_data& data, const PipeWireBufferShape& shape, const PixelRect& part, PipeWireFrame& frame) {
        auto slot = pool->take();
        if (!slot) return;
        auto& [storage, pixels] = *slot;
        const auto* source = static_cast<const uint8_t*>(data.data) + data.chunk->offset + partOffset(part, shape.stride);
        const size_t row = size_t(part.width) * 4;
        if (size_t(shape.stride) == row) {
            std::memcpy(storage.get(), source, row * size_t(part.height));
        } else {
            for (int y = 0; y < part.height; ++y)
                std::memcpy(storage.get() + row * size_t(y), source + size_t(shape.stride) * size_t(y), row);
        }
        pixels.width = part.width;
        pixels.height = part.height;
        pixels.bytesPerRow = part.width * 4;
        frame.pixels = pixels;
    }

    bool badBuffer(const std::string& fault) {
        badBufferLog().log("PipeWire stream " + std::to_string(options.nodeID) + ": dropped a bad buffer: " + fault);
        end("the PipeWire stream sent a bad buffer: " + fault);
        return false;
    }

    void end(std::string reason, int code = 0) {
        if (ended) return;
        ended = true;
        post([onStopped = events.onStopped, reason = std::move(reason), code] {
            if (onStopped) onStopped(Error{reason, code});
        });
        // The loop may be inside one of our callbacks: take it down from a fresh job.
        if (auto q = queue.lock()) q->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->close();
        });
    }

    void close() {
        if (loopDescriptor) {
            loopDescriptor->cancel();
            loopDescriptor->release();  // the loop owns its descriptor
            loopDescriptor.reset();
        }
        if (stream) {
            spa_hook_remove(&streamListener);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        // Pictures still lent out keep their memory through our own mappings.
        slots.clear();
        returned.clear();
        held = 0;
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
        if (context) {
            pw_context_destroy(context);
            context = nullptr;
        }
        if (loop) {
            pw_loop_destroy(loop);
            loop = nullptr;
        }
        if (options.remoteFd >= 0) {
            ::close(options.remoteFd);
            options.remoteFd = -1;
        }
    }
};

thread_local const PipeWireStream::Core* PipeWireStream::Core::iterating = nullptr;

Result<std::shared_ptr<PipeWireStream>> PipeWireStream::open(const PipeWireStreamOptions& options,
                                                             PipeWireStreamEvents events,
                                                             std::shared_ptr<Executor> eventsExecutor) {
    auto queue = std::make_shared<SerialQueue>("capture.pipewire");
    auto core = std::make_shared<Core>();
    core->options = options;
    core->events = std::move(events);
    core->eventsExecutor = std::move(eventsExecutor);
    core->queue = queue;
    std::optional<Error> error;
    queue->sync([&] {
        error = core->open(*queue);
        if (error) core->close();
    });
    if (error) return unexpected(*error);
    return std::shared_ptr<PipeWireStream>(new PipeWireStream(std::move(queue), std::move(core)));
}

PipeWireStream::~PipeWireStream() { stop(); }

std::optional<std::pair<int, int>> PipeWireStream::size() const {
    std::lock_guard lock(core_->sizeMutex);
    return core_->negotiated;
}

void PipeWireStream::stop() {
    if (core_->stopped->exchange(true)) return;
    queue_->post([core = core_] {
        core->ended = true;
        core->close();
    });
}

}  // namespace velkora
