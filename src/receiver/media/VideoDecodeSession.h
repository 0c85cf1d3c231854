#pragma once
// One live decompression session for one stream format: takes length-prefixed samples and answers the
// decoded picture. Sessions are made by a factory so the decoder and the display layer can be tested
// with scripted ones; the program's factory is `VideoDecodeSession::open` (libavcodec h264 / hevc).
// A session is used from one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Result.h"
#include "receiver/media/CompressedVideo.h"
#include "receiver/media/DecodedPicture.h"

namespace velkora {

class VideoDecodeSession {
public:
    struct Output {
        int32_t status = 0;         // 0, or the library's negative error code
        DecodedPictureRef picture;  // none when the sample gave no picture
    };
    using Factory = std::function<Result<std::unique_ptr<VideoDecodeSession>, int32_t>(const CompressedVideoFormat&)>;

    virtual ~VideoDecodeSession() = default;
    // Whether samples of `format` can go on through this session.
    virtual bool canAccept(const CompressedVideoFormat& format) const = 0;
    // Decodes one sample. A non-zero `status` of the returned output is a failed decode call.
    virtual Output decode(const CompressedVideoSample& sample) = 0;

    // A libavcodec session for the format's codec, primed with its parameter sets; the error code when
    // the decoder cannot be opened.
    static Result<std::unique_ptr<VideoDecodeSession>, int32_t> open(const CompressedVideoFormat& format);
};

}  // namespace velkora
