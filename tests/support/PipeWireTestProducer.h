#pragma once
// A PipeWire video source for tests: a driving output stream of BGRx shared-memory buffers with header,
// damage, cursor and video-crop metadata, as a compositor's screen cast offers them: each buffer's pixels
// in a memory file of their own. Each `send` fills the next buffer exactly as the test describes it, bad
// claims included. Runs on PipeWire's own thread loop (test code).
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velkora::testing {

struct TestCursorMeta {
    int x = 0;
    int y = 0;
    int hotX = 0;
    int hotY = 0;
    int pictureSide = 0;  // 0: no new picture; else a square of this side in one RGBA colour
    uint32_t rgba = 0;
};

struct TestVideoBuffer {
    uint32_t pixel = 0;  // every pixel, as little-endian BGRx
    std::vector<std::pair<int, uint32_t>> rows;  // rows painted another value
    std::vector<std::pair<int, uint32_t>> columns;  // columns painted another value, over the rows
    std::optional<int> stride;    // the chunk's claims, when not the honest ones
    std::optional<uint32_t> size;
    std::optional<uint32_t> offset;
    bool pointerOnly = false;  // an empty chunk: only the cursor metadata counts
    std::vector<std::array<int, 4>> damage;  // x, y, width, height
    std::optional<std::array<int, 4>> crop;  // the part the video-crop metadata marks; none: it marks none
    std::optional<TestCursorMeta> cursor;
    int64_t pts = 0;
};

class PipeWireTestProducer {
public:
    // `memoryShortBy`: each memory file is that many bytes shorter than the buffer says it is.
    PipeWireTestProducer(int remoteFd, int width, int height, size_t memoryShortBy = 0)
        : width_(width), height_(height), memoryShortBy_(memoryShortBy) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-producer", nullptr);
        pw_thread_loop_lock(loop_);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        core_ = pw_context_connect_fd(context_, remoteFd, nullptr, 0);
        stream_ = pw_stream_new(core_, "velkora-test-source",
                                pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME,
                                                  "velkora-test-source", nullptr));
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
                auto* self = static_cast<PipeWireTestProducer*>(data);
                self->state_ = state;
                pw_thread_loop_signal(self->loop_, false);
            };
            e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
                static_cast<PipeWireTestProducer*>(data)->paramChanged(id, param);
            };
            e.add_buffer = [](void* data, pw_buffer* buffer) {
                static_cast<PipeWireTestProducer*>(data)->addBuffer(buffer);
            };
            e.remove_buffer = [](void*, pw_buffer* buffer) { removeBuffer(buffer); };
            return e;
        }();
        pw_stream_add_listener(stream_, &listener_, &events, this);
        uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        spa_rectangle size = SPA_RECTANGLE(uint32_t(width), uint32_t(height));
        spa_fraction rate = SPA_FRACTION(0, 1);
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS), params, 1);
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_start(loop_);
    }
    ~PipeWireTestProducer() { close(); }
    PipeWireTestProducer(const PipeWireTestProducer&) = delete;
    PipeWireTestProducer& operator=(const PipeWireTestProducer&) = delete;

    // The node's id once the daemon has it; 0 when it never came.
    uint32_t waitForNode() {
        waitForState([](pw_stream_state s) { return s == PW_STREAM_STATE_PAUSED || s == PW_STREAM_STATE_STREAMING; });
        pw_thread_loop_lock(loop_);
        const uint32_t id = pw_stream_get_node_id(stream_);
        pw_thread_loop_unlock(loop_);
        return id == SPA_ID_INVALID ? 0 : id;
    }
    // True once a consumer is linked and the buffers are there.
    bool waitForStreaming() {
        return waitForState([](pw_stream_state s) { return s == PW_STREAM_STATE_STREAMING; });
    }

    // Fills and queues one buffer; false when none was free within a second.
    bool send(const TestVideoBuffer& description) {
        using namespace std::chrono_literals;
        for (auto until = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < until;) {
            pw_thread_loop_lock(loop_);
            pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
            if (buffer) {
                fill(*buffer->buffer, description);
                pw_stream_queue_buffer(stream_, buffer);
                pw_stream_trigger_process(stream_);
                pw_thread_loop_unlock(loop_);
                return true;
            }
            pw_thread_loop_unlock(loop_);
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Holds the producer's thread until `release`: the node stays on the daemon, but what the daemon asks of
    // it (a consumer's format, its buffers) goes unanswered, as with a compositor that is slow to answer.
    void hold() {
        pw_thread_loop_lock(loop_);
        held_ = true;
    }
    void release() {
        if (std::exchange(held_, false)) pw_thread_loop_unlock(loop_);
    }

    // Takes the node off the daemon, as a compositor does when its screen cast ends.
    void close() {
        release();
        if (!loop_) return;
        pw_thread_loop_stop(loop_);
        if (stream_) pw_stream_destroy(stream_);
        if (core_) pw_core_disconnect(core_);
        if (context_) pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
        stream_ = nullptr;
        core_ = nullptr;
        context_ = nullptr;
    }

private:
    template <class Predicate>
    bool waitForState(Predicate ready) {
        using namespace std::chrono_literals;
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            pw_thread_loop_lock(loop_);
            const bool done = ready(state_);
            pw_thread_loop_unlock(loop_);
            if (done) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void paramChanged(uint32_t id, const spa_pod* param) {
        if (id != SPA_PARAM_Format || !param) return;
        uint8_t storage[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const int stride = width_ * 4;
        const int cursorSize = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + 64 * 64 * 4;
        const spa_pod* params[5];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * height_), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * 16, sizeof(spa_meta_region), sizeof(spa_meta_region) * 16)));
        params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_Int(cursorSize)));
        params[4] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
        pw_stream_update_params(stream_, params, 5);
    }

    // The pixels of each buffer in a memory file of their own, mapped here to be filled.
    void addBuffer(pw_buffer* buffer) {
        spa_data& data = buffer->buffer->datas[0];
        const size_t size = size_t(width_) * size_t(height_) * 4;
        const int fd = memfd_create("velkora-test-source", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(size > memoryShortBy_ ? size - memoryShortBy_ : 0)) != 0) {
            if (fd >= 0) ::close(fd);
            return;
        }
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            return;
        }
        data.type = SPA_DATA_MemFd;
        data.flags = SPA_DATA_FLAG_READWRITE;
        data.fd = fd;
        data.mapoffset = 0;
        data.maxsize = uint32_t(size);
        data.data = mapped;
    }
    static void removeBuffer(pw_buffer* buffer) {
        spa_data& data = buffer->buffer->datas[0];
        if (data.type != SPA_DATA_MemFd || !data.data) return;
        munmap(data.data, data.maxsize);
        ::close(int(data.fd));
        data.data = nullptr;
        data.fd = -1;
    }

    void fill(spa_buffer& buffer, const TestVideoBuffer& d) {
        spa_data& data = buffer.datas[0];
        const int stride = width_ * 4;
        auto* pixels = static_cast<uint8_t*>(data.data);
        // The pixels past the end of a short memory file cannot be written: only its rows are.
        const int rows = memoryShortBy_ ? 0 : height_;
        for (int y = 0; y < rows; ++y) {
            uint32_t value = d.pixel;
            for (const auto& [row, rowValue] : d.rows)
                if (row == y) value = rowValue;
            auto* line = reinterpret_cast<uint32_t*>(pixels + size_t(stride) * size_t(y));
            for (int x = 0; x < width_; ++x) line[x] = value;
            for (const auto& [column, columnValue] : d.columns)
                if (column >= 0 && column < width_) line[column] = columnValue;
        }
        data.chunk->offset = d.offset.value_or(0);
        data.chunk->stride = d.stride.value_or(stride);
        data.chunk->size = d.pointerOnly ? 0 : d.size.value_or(uint32_t(stride * height_));
        data.chunk->flags = 0;
        if (auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(&buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            header->flags = 0;
            header->pts = d.pts;
            header->seq = ++sequence_;
        }
        if (spa_meta* damage = spa_buffer_find_meta(&buffer, SPA_META_VideoDamage)) {
            auto* regions = static_cast<spa_meta_region*>(damage->data);
            const size_t room = damage->size / sizeof(spa_meta_region);
            size_t i = 0;
            for (; i < d.damage.size() && i < room; ++i)
                regions[i].region = SPA_REGION(d.damage[i][0], d.damage[i][1], uint32_t(d.damage[i][2]), uint32_t(d.damage[i][3]));
            if (i < room) regions[i].region = SPA_REGION(0, 0, 0, 0);
        }
        if (auto* crop = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(&buffer, SPA_META_VideoCrop, sizeof(spa_meta_region))))
            crop->region = d.crop ? SPA_REGION((*d.crop)[0], (*d.crop)[1], uint32_t((*d.crop)[2]), uint32_t((*d.crop)[3]))
                                  : SPA_REGION(0, 0, 0, 0);
        if (spa_meta* meta = spa_buffer_find_meta(&buffer, SPA_META_Cursor)) {
            auto* cursor = static_cast<spa_meta_cursor*>(meta->data);
            cursor->id = d.cursor ? 1 : 0;
            if (d.cursor) {
                cursor->position = SPA_POINT(d.cursor->x, d.cursor->y);
                cursor->hotspot = SPA_POINT(d.cursor->hotX, d.cursor->hotY);
                cursor->bitmap_offset = 0;
                if (d.cursor->pictureSide > 0) {
                    cursor->bitmap_offset = sizeof(spa_meta_cursor);
                    auto* bitmap = reinterpret_cast<spa_meta_bitmap*>(reinterpret_cast<uint8_t*>(cursor) + cursor->bitmap_offset);
                    const int side = d.cursor->pictureSide;
                    bitmap->format = SPA_VIDEO_FORMAT_RGBA;
                    bitmap->size = SPA_RECTANGLE(uint32_t(side), uint32_t(side));
                    bitmap->stride = side * 4;
                    bitmap->offset = sizeof(spa_meta_bitmap);
                    auto* bits = reinterpret_cast<uint8_t*>(bitmap) + bitmap->offset;
                    for (int i = 0; i < side * side; ++i) std::memcpy(bits + i * 4, &d.cursor->rgba, 4);
                }
            }
        }
    }

    int width_;
    int height_;
    size_t memoryShortBy_;
    pw_thread_loop* loop_ = nullptr;
    bool held_ = false;  // this thread holds the loop's lock
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    uint64_t sequence_ = 0;
};

}  // namespace velkora::testing
