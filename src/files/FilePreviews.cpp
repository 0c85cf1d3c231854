/*
 * Turns the bytes behind an already open descriptor into either a bounded piece of text or a JPEG
 * that fits a square. renderPreviewImage picks a renderer by the lower-cased extension: built-in
 * pictures first, then videos, then PDF, and for other regular files a desktop tool followed by a
 * drawn page of text. Each renderer ends in encodeJpeg, which holds the limit on the encoded size.
 * The descriptor stays the caller's and is not closed here, but its file position is shared, so
 * steps that need the start of the file rewind or read at explicit offsets. A failure at any stage
 * is an empty optional, with no reason given.
 */
#include "files/FilePreviews.h"

#include <unistd.h>

#include <sys/stat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>

#include "files/DesktopThumbnailers.h"
#include "files/FileKinds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace velkora {
namespace {

constexpr size_t kTextPreviewBytes = 32'768;
// Compared with the encoded size, not the pixels; encodeJpeg lowers the quality to get under it.
constexpr qsizetype kMaxJpegBytes = 1'800'000;
// The most memory one decoded picture may take. Qt refuses pictures above its own allocation limit
// (256 MiB unless changed) too; this check needs no change to that program-wide setting.
constexpr int64_t kImageAllocationLimitBytes = int64_t(128) << 20;
// Bounds of a video's probing and of the wait for its first frame.
constexpr int64_t kVideoProbeBytes = 4 << 20;
constexpr int64_t kVideoAnalyzeMicroseconds = 2'000'000;
// Counts packets of every stream, so audio packets ahead of the first picture use it up too.
constexpr int kVideoMaxPackets = 600;
// One allowance for opening, probing and decoding together, since the deadline is set once, before
// open.
constexpr auto kVideoDeadline = std::chrono::seconds(4);
// Checked against the size the container declares before a decoder is made, and again on the
// decoded frame, because the two can differ.
constexpr int kVideoMaxEdge = 16'384;
// What a page of a text file's first lines reads of it.
constexpr size_t kTextPageBytes = 4096;

// Only the last dot counts: "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz". A name without a
// dot, one whose only dot comes first (".png") and one ending in a dot all give an empty string,
// which matches no table entry.
std::string lowerExtension(std::string_view name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(name.substr(dot + 1));
    // The parameter is unsigned char because tolower is undefined for negative values, which the
    // bytes of a UTF-8 name can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// qtFormat serves twice in renderPicture: it is compared with the format detected in the content,
// then names the decoder to use.
struct PictureFormat {
    std::string_view extension;
    const char* qtFormat;  // what Qt names the format its content shows
};
constexpr std::array<PictureFormat, 8> kPictureFormats{{
    {"png", "png"},
    {"jpg", "jpeg"},
    {"jpeg", "jpeg"},
    {"gif", "gif"},
    {"bmp", "bmp"},
    {"webp", "webp"},
    {"tif", "tiff"},
    {"tiff", "tiff"},
}};

// The demuxer is a short name for av_find_input_format. The extension alone chooses it; FFmpeg is
// not left to guess the container.
struct VideoFormat {
    std::string_view extension;
    const char* demuxer;
};
constexpr std::array<VideoFormat, 6> kVideoFormats{{
    {"mp4", "mp4"},
    {"m4v", "mp4"},
    {"mov", "mov"},
    {"mkv", "matroska"},
    {"webm", "webm"},
    {"avi", "avi"},
}};

// Encodes the same pixels at falling quality and returns the first result within kMaxJpegBytes;
// the dimensions never change. If quality 72 gives 2,100,000 bytes and 50 gives 1,700,000, the
// second is returned and 35 is not tried. A null image gives nothing, so callers may pass on a
// failed allocation.
std::optional<PreviewImage> encodeJpeg(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    for (int quality : {72, 50, 35}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A failed save is not a matter of size, so no lower quality is tried.
        if (!image.save(&buffer, "JPEG", quality)) return std::nullopt;
        if (bytes.size() <= kMaxJpegBytes)
            return PreviewImage{std::vector<uint8_t>(bytes.begin(), bytes.end()), image.width(), image.height()};
    }
    return std::nullopt;
}

// Only ever shrinks: with size 256, a 400x300 picture becomes 256x192, while a 100x80 one is
// returned as it is.
QImage fitted(const QImage& image, int size) {
    if (image.width() <= size && image.height() <= size) return image;
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The picture with what is transparent in it shown on white.
QImage onWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB888);
    QImage page(image.size(), QImage::Format_RGB888);
    if (page.isNull()) return page;
    page.fill(Qt::white);
    // The temporary painter is destroyed at the end of this statement, so painting is finished
    // before the page is returned.
    QPainter(&page).drawImage(0, 0, image);
    return page;
}

// The picture `reader` reads, fitted to the square, within the allocation limit; null when it cannot.
QImage readBoundedPicture(QImageReader& reader, int size) {
    // Applies the orientation stored with the picture. The sizes below are those before turning,
    // but as the target is a square, a picture with its sides swapped still fits.
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // A reader that decodes straight to a smaller size holds only that; any other holds the whole picture.
    const bool decodesScaled = reader.supportsOption(QImageIOHandler::ScaledSize);
    // Counts four bytes a pixel in 64 bits, so the product cannot overflow an int. The limit is
    // 134,217,728 bytes: 8000x4000 needs 128,000,000 and passes, 8000x5000 needs 160,000,000 and
    // is refused before decoding.
    if (full.isValid() && !decodesScaled && int64_t(full.width()) * full.height() * 4 > kImageAllocationLimitBytes)
        return {};
    if (full.isValid() && (full.width() > size || full.height() > size))
        reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
    QImage image;
    if (!reader.read(&image)) return {};
    // Brings down a picture whose size was not known before reading; one already scaled by the
    // reader passes through unchanged.
    return fitted(image, size);
}

std::optional<PreviewImage> renderPicture(int fd, const char* qtFormat, int size) {
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    // The content must be of the type the name says.
    if (QImageReader::imageFormat(&file) != qtFormat) return std::nullopt;
    // The decoder has to start at the first byte, wherever the format check left the position.
    file.seek(0);
    QImageReader reader(&file, qtFormat);
    // With detection off, only the decoder for the format just confirmed is used.
    reader.setDecideFormatFromContent(false);
    const QImage image = readBoundedPicture(reader, size);
    if (image.isNull()) return std::nullopt;
    return encodeJpeg(image.convertToFormat(QImage::Format_RGB888));
}

// The type the name gives, when the file's first bytes are of it or of a type it is a kind of.
std::optional<std::string> agreedMimeType(int fd, std::string_view name) {
    const QMimeDatabase types;
    // MatchExtension judges by the name alone; the file itself is looked at through the descriptor
    // below.
    const QMimeType named = types.mimeTypeForFile(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                                  QMimeDatabase::MatchExtension);
    if (!named.isValid() || named.isDefault()) return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0)) return std::nullopt;
    const QMimeType content = types.mimeTypeForData(&file);
    // The kinship counts in one direction only: an office document whose first bytes read as a ZIP
    // archive passes because its type derives from ZIP, but a .zip name on content recognised as a
    // more specific type does not.
    if (named != content && !named.inherits(content.name())) return std::nullopt;
    return named.name().toStdString();
}

// Whatever the tool returns is decoded under the same allocation limit as any other picture and
// encoded again, so its format and size do not reach the caller.
std::optional<PreviewImage> renderDesktopThumbnail(int fd, std::string_view name, int size,
                                                   const DesktopThumbnailers& thumbnailers) {
    // Asked first, so the type is not worked out when no tool may run.
    if (!thumbnailers.runsTools()) return std::nullopt;
    const auto type = agreedMimeType(fd, name);
    const auto bytes = type ? thumbnailers.render(fd, name, *type, size) : std::nullopt;
    if (!bytes) return std::nullopt;
    // fromRawData does not copy: `bytes` must outlive data, buffer and reader, which it does as an
    // earlier local.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    const QImage image = readBoundedPicture(reader, size);
    if (image.isNull()) return std::nullopt;
    return encodeJpeg(onWhite(image));
}

// One line of text as drawn: tabs as four spaces, other control characters left out.
QString drawnTextLine(const QString& line) {
    QString drawn;
    for (const QChar c : line) {
        // A tab is itself a control character, so it has to be tested before they are dropped. The
        // carriage return of a CRLF line ending falls to the second test.
        if (c == u'\t') drawn += QStringLiteral("    ");
        else if (!c.isNonCharacter() && c.category() != QChar::Other_Control) drawn += c;
    }
    return drawn;
}

std::optional<PreviewImage> renderTextPage(int fd, int size) {
    // Fonts are the GUI application's; a worker thread may draw with them once it exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    std::string bytes(kTextPageBytes, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        // pread neither uses nor moves the shared position, so the page starts at the first byte
        // even after a thumbnailer has been tried on the same descriptor.
        const ssize_t read = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (read < 0 && errno == EINTR) continue;
        // An error here counts as the end: what was read so far is still drawn.
        if (read <= 0) break;
        got += size_t(read);
    }
    bytes.resize(got);
    // A zero byte is taken as a sign of binary content, which would draw as noise.
    if (bytes.empty() || bytes.find('\0') != std::string::npos) return std::nullopt;
    const QStringList lines = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).split(u'\n');

    // For size 256 the page is 192x256 with 10-pixel type and a margin of 16. The lower bounds
    // keep page, font and margin usable when the divisions would give 0.
    QImage page(std::max(1, size * 3 / 4), size, QImage::Format_RGB888);
    if (page.isNull()) return std::nullopt;
    page.fill(Qt::white);
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(2, size / 24));
    const int margin = std::max(1, size / 16);
    {
        // Confined to this block so that painting has ended before the page is encoded.
        QPainter painter(&page);
        painter.setFont(font);
        painter.setPen(QColor(40, 40, 40));
        // Long lines are cut at the margin, not wrapped.
        painter.setClipRect(margin, margin, page.width() - 2 * margin, page.height() - 2 * margin);
        const QFontMetrics metrics = painter.fontMetrics();
        // y is the baseline, so y minus the ascent is the top of the line. The loop ends once that
        // top reaches the bottom margin; the last line may be partly clipped.
        for (int i = 0, y = margin + metrics.ascent(); i < lines.size() && y - metrics.ascent() < page.height() - margin;
             ++i, y += metrics.lineSpacing())
            painter.drawText(margin, y, drawnTextLine(lines[i]));
    }
    return encodeJpeg(page);
}

// FFmpeg reads the checked descriptor itself, never the path again.
int readFromPreviewFd(void* opaque, uint8_t* buffer, int size) {
    // The opaque pointer is the address of VideoFrameReader::fd, handed over in open.
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size_t(size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        // FFmpeg expects AVERROR_EOF at the end of the data; a plain 0 does not mean that to it.
        return got == 0 ? AVERROR_EOF : int(got);
    }
}

int64_t seekPreviewFd(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // This is a question about the length, not a move, so the position is put back before
    // answering.
    if (whence == AVSEEK_SIZE) {
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        const off_t end = ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, here, SEEK_SET);
        return end;
    }
    // AVSEEK_FORCE is a flag FFmpeg may add to whence; lseek would not recognise the value with
    // it.
    return ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
}

// Used both as FFmpeg's interrupt callback, where 1 aborts a blocking call, and directly by the
// packet loop in firstFrame. The steady clock is unaffected by changes to the system time.
int pastVideoDeadline(void* opaque) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(opaque) ? 1 : 0;
}

// Owns the FFmpeg objects of one render and borrows fd. Set fd and deadline, call open, and call
// firstFrame only if open succeeded; scaled needs the frame firstFrame received. FFmpeg keeps the
// addresses of fd and deadline, so the object must stay where it is after open.
struct VideoFrameReader {
    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;

    // Works after a setup that stopped halfway, since these FFmpeg calls accept null pointers.
    ~VideoFrameReader() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        // Must come before io is freed, as the format context still points to it. After a failed
        // avformat_open_input the pointer is already null.
        avformat_close_input(&format);
        // Freed through io because FFmpeg may have replaced the buffer it was given;
        // avio_context_free does not free it.
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }

    bool open(const char* demuxer) {
        const AVInputFormat* input = av_find_input_format(demuxer);
        constexpr int kBufferSize = 64 * 1024;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
        if (!input || !buffer || !packet || !frame) {
            av_free(buffer);
            return false;
        }
        io = avio_alloc_context(buffer, kBufferSize, 0, &fd, readFromPreviewFd, nullptr, seekPreviewFd);
        format = avformat_alloc_context();
        if (!io || !format) {
            // Once io exists it holds the buffer and the destructor frees both; only without it is
            // the buffer still ours to free.
            if (!io) av_free(buffer);
            return false;
        }
        format->pb = io;
        // Tells FFmpeg that pb belongs to us, so closing the input leaves it for the destructor.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->probesize = kVideoProbeBytes;
        format->max_analyze_duration = kVideoAnalyzeMicroseconds;
        format->interrupt_callback = {pastVideoDeadline, &deadline};
        // Forced to the demuxer of the name's extension: content of another container does not open.
        if (avformat_open_input(&format, nullptr, input, nullptr) < 0) return false;
        return avformat_find_stream_info(format, nullptr) >= 0;
    }

    std::optional<QImage> firstFrame(int size) {
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream < 0 || !codec) return std::nullopt;
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kVideoMaxEdge ||
            parameters->height > kVideoMaxEdge)
            return std::nullopt;
        decoder = avcodec_alloc_context3(codec);
        if (!decoder || avcodec_parameters_to_context(decoder, parameters) < 0) return std::nullopt;
        // A single thread returns frames without the delay and extra buffers of frame threading.
        decoder->thread_count = 1;
        if (avcodec_open2(decoder, codec, nullptr) < 0) return std::nullopt;
        // Each round feeds one packet and asks for a frame. EAGAIN from receiving means the
        // decoder needs more input, which is normal when frames are stored out of display order.
        for (int packets = 0; packets < kVideoMaxPackets && !pastVideoDeadline(&deadline); ++packets) {
            const int read = av_read_frame(format, packet);
            // The end of the file and a read error, including an interrupted one, are treated
            // alike: one last frame may still come out of the decoder, as in a very short clip.
            if (read < 0) {
                avcodec_send_packet(decoder, nullptr);  // drain what the decoder holds
            } else if (packet->stream_index != stream) {
                av_packet_unref(packet);
                continue;
            } else {
                const int sent = avcodec_send_packet(decoder, packet);
                av_packet_unref(packet);
                // EAGAIN from sending means output is waiting, which the receive below collects.
                if (sent < 0 && sent != AVERROR(EAGAIN)) return std::nullopt;
            }
            const int received = avcodec_receive_frame(decoder, frame);
            if (received == 0) return scaled(size);
            // After the drain nothing more can arrive, so the loop must not go round again.
            if (received != AVERROR(EAGAIN) || read < 0) return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<QImage> scaled(int size) {
        if (frame->width <= 0 || frame->height <= 0 || frame->width > kVideoMaxEdge || frame->height > kVideoMaxEdge)
            return std::nullopt;
        const QSize target = QSize(frame->width, frame->height).scaled(size, size, Qt::KeepAspectRatio);
        // The minimum keeps a small video from being enlarged, and the lower bound keeps a thin
        // one visible: at size 256, 1920x1080 becomes 256x144, and 1000x2 would come to 256x0 but
        // gets height 1.
        const int width = std::clamp(std::min(target.width(), frame->width), 1, size);
        const int height = std::clamp(std::min(target.height(), frame->height), 1, size);
        scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) return std::nullopt;
        QImage image(width, height, QImage::Format_RGB888);
        if (image.isNull()) return std::nullopt;
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        // QImage pads its rows to four bytes: 250 pixels hold 750 bytes but span 752, so the
        // stride has to come from the image.
        const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) != height)
            return std::nullopt;
        return image;
    }
};

// A PDF's first page, drawn on white to fit the square. The content must open as a PDF: a file that
// only carries the name, or one locked by a password, has no picture.
std::optional<PreviewImage> renderPdfFirstPage(int fd, int size) {
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0)) return std::nullopt;
    // peek leaves the position at 0, where load has to begin.
    if (file.peek(5) != "%PDF-") return std::nullopt;
    QPdfDocument document;
    document.load(&file);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return std::nullopt;
    const QSizeF page = document.pagePointSize(0);
    // Written as a negated test so that a NaN size is refused too.
    if (!(page.width() > 0 && page.height() > 0)) return std::nullopt;
    const QSizeF fit = page.scaled(size, size, Qt::KeepAspectRatio);
    // A page of 595x842 points at size 256 gives 180x256; fractions are dropped, and a very narrow
    // page keeps at least one pixel.
    const QSize target(std::clamp(int(fit.width()), 1, size), std::clamp(int(fit.height()), 1, size));
    const QImage drawn = document.render(0, target);
    document.close();
    if (drawn.isNull()) return std::nullopt;
    return encodeJpeg(onWhite(drawn));
}

std::optional<PreviewImage> renderVideoFrame(int fd, const char* demuxer, int size) {
    // FFmpeg takes the stream to start at position 0. A descriptor that cannot seek, such as a
    // pipe, ends here.
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    // This level is global to the process, not to this reader.
    av_log_set_level(AV_LOG_QUIET);
    VideoFrameReader reader;
    reader.fd = fd;
    reader.deadline = std::chrono::steady_clock::now() + kVideoDeadline;
    if (!reader.open(demuxer)) return std::nullopt;
    auto image = reader.firstFrame(size);
    if (!image) return std::nullopt;
    return encodeJpeg(*image);
}

}  // namespace

bool isTextPreviewName(std::string_view name) {
    const auto type = fileTypeOf(name);
    return type && type->kind == "text";
}

std::optional<TextPreview> readTextPreview(int fd) {
    // One byte more than is shown tells a longer file from one of exactly 32,768 bytes, which is
    // not truncated.
    std::string bytes(kTextPreviewBytes + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (read < 0 && errno == EINTR) continue;
        // Unlike in renderTextPage, an error discards what was already read.
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        got += size_t(read);
    }
    if (got == 0) return std::nullopt;
    TextPreview preview;
    preview.truncated = got > kTextPreviewBytes;
    const size_t kept = std::min(got, kTextPreviewBytes);
    // The cut may split a character, which then becomes U+FFFD, so the text can be slightly longer
    // than the bytes kept.
    preview.text = QString::fromUtf8(bytes.data(), qsizetype(kept)).toStdString();
    return preview;
}

std::optional<PreviewImage> renderPreviewImage(int fd, std::string_view name, int size, const DesktopThumbnailers* thumbnailers) {
    const std::string extension = lowerExtension(name);
    // A match in either table is final: a .png that fails to decode gives nothing and is not
    // passed on to a thumbnailer or the text page.
    for (const auto& picture : kPictureFormats)
        if (picture.extension == extension) return renderPicture(fd, picture.qtFormat, size);
    for (const auto& video : kVideoFormats)
        if (video.extension == extension) return renderVideoFrame(fd, video.demuxer, size);
    if (extension == "pdf") return renderPdfFirstPage(fd, size);
    // A folder, a device or a pipe is never handed to a tool: a pipe could keep it reading until killed.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // No picture from the tool is not the end; a text name still gets its drawn page below.
    if (thumbnailers)
        if (auto drawn = renderDesktopThumbnail(fd, name, size, *thumbnailers)) return drawn;
    if (isTextPreviewName(name)) return renderTextPage(fd, size);
    return std::nullopt;
}

}  // namespace velkora
