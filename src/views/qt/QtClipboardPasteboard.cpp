/*
 * Maps the clipboard's MIME formats to the program's own structures; writeItems and readItems are
 * built on write and read. On X a write finishes later, in steps: write parks the data in waiting_
 * and touches a property of clock_, nativeEventFilter sees the server's notice and queues place,
 * and place hands the data to the toolkit. changes_ is raised by write itself, before the data is
 * placed, so the count does not depend on when that happens.
 */
#include "views/qt/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>

namespace velkora {

QtClipboardPasteboard::QtClipboardPasteboard() {
    watch_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] {
        // A write of ours is counted by the write itself, whenever the toolkit reports it.
        if (QGuiApplication::clipboard()->ownsClipboard()) return;
        ++changes_;
        if (changed) changed();
    });
}

QtClipboardPasteboard::~QtClipboardPasteboard() {
    // The connection has no receiver object that would end it, so its lambda would otherwise run
    // on a destroyed object. The event filter exists only once clock_ does.
    QObject::disconnect(watch_);
    if (clock_) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool QtClipboardPasteboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !clock_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // X sets the top bit of the type on events that a client sent; the mask removes it, so 156 and
    // 28 both count as 28, the property notice.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    if (notify->window != xcb_window_t(clock_->winId()) || notify->atom != clockAtom_) return false;
    // The toolkit takes the event's time after this filter: place the copy once it has.
    QMetaObject::invokeMethod(&alive_, [this] { place(); }, Qt::QueuedConnection);
    // The event must go on to the toolkit, which takes the server time from it.
    return false;
}

void QtClipboardPasteboard::place() {
    // setMimeData takes ownership, hence the release. After two quick writes the first call places
    // the newer copy and the second finds nothing to do.
    if (waiting_) QGuiApplication::clipboard()->setMimeData(waiting_.release(), QClipboard::Clipboard);
}

namespace {

// A format that is absent gives nullopt; one that is present without data gives an empty vector.
std::optional<std::vector<uint8_t>> clipboardBytes(const QMimeData& data, const char* format) {
    if (!data.hasFormat(format)) return std::nullopt;
    const QByteArray bytes = data.data(format);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

void QtClipboardPasteboard::write(const ClipboardWrite& contents) {
    auto* data = new QMimeData;
    if (contents.text) data->setText(QString::fromUtf8(contents.text->data(), qsizetype(contents.text->size())));
    // Files and the link share one URI list, files first. read splits them again: local URLs
    // become files, and the first other valid one becomes the link.
    QList<QUrl> urls;
    for (const auto& file : contents.files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    if (contents.url) urls.push_back(QUrl(QString::fromStdString(*contents.url)));
    if (!urls.isEmpty()) data->setUrls(urls);
    auto bytes = [&](const char* format, const std::optional<std::vector<uint8_t>>& value) {
        if (value) data->setData(format, QByteArray(reinterpret_cast<const char*>(value->data()), qsizetype(value->size())));
    };
    bytes("text/html", contents.html);
    bytes("text/rtf", contents.rtf);
    bytes("image/png", contents.png);
    bytes("image/jpeg", contents.jpeg);
    if (contents.marker)
        data->setData(QString::fromUtf8(kOwnClipboardFormat.data(), qsizetype(kOwnClipboardFormat.size())),
                      QByteArray::fromStdString(*contents.marker));
    // Counted before any placing, so writeItems can return a number that already includes this
    // write. The later dataChanged is skipped while the clipboard is ours, which avoids counting
    // it twice.
    ++changes_;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        return;
    }
    xcb_connection_t* connection = x11->connection();
    if (!clock_) {
        // Made once, on the first write on X, and kept for later ones. create gives it a native
        // window ID without showing it.
        clock_ = std::make_unique<QWindow>();
        clock_->create();
        static constexpr char name[] = "_VELKORA_CLIPBOARD_TIME";
        auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        clockAtom_ = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(atom);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // Frees an earlier copy that has not been placed yet, so the last write wins.
    waiting_.reset(data);
    // Appending nothing changes no value, yet the server reports the change with its current time.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, xcb_window_t(clock_->winId()), clockAtom_, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    // Without the flush the request could stay buffered, and the copy would wait for a notice the
    // server was never asked for.
    xcb_flush(connection);
}

int64_t QtClipboardPasteboard::writeItems(const Items& items) {
    // Everything is merged into a single write, since a second one would replace the first.
    ClipboardWrite out;
    for (const auto& item : items)
        for (const auto& [kind, bytes] : item) out.add(kind, bytes);
    write(out);
    return changes_;
}

// Returns at most one item, holding the same content in several kinds, plus the files. As soon as
// the clipboard lists a local path, text, link and pictures are left out, even if no path turns
// out to be a regular file; the result is then nullopt.
std::optional<std::pair<ClipboardPlatform::Items, std::vector<ClipboardPlatform::File>>>
QtClipboardPasteboard::readItems(bool textOnly, int64_t limit) {
    const ClipboardContents contents = read();
    std::vector<std::pair<ClipKind, std::vector<uint8_t>>> reps;
    auto add = [&](ClipKind kind, const std::optional<std::vector<uint8_t>>& bytes) {
        // A representation of exactly limit bytes still passes; a larger one is dropped alone and
        // the others stay.
        if (bytes && int64_t(bytes->size()) <= limit) reps.emplace_back(kind, *bytes);
    };
    auto textBytes = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(text->begin(), text->end())) : std::nullopt;
    };
    std::vector<File> files;
    for (const auto& path : contents.files) {
        std::error_code error;
        // symlink_status does not follow links, so symbolic links are skipped, as are folders and
        // paths that cannot be examined.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)))
            files.push_back({path.filename().string(), path, int64_t(std::filesystem::file_size(path, error))});
    }
    if (contents.files.empty()) {
        add(ClipKind::text, textBytes(contents.text));
        add(ClipKind::url, textBytes(contents.url));
        if (!textOnly) {
            add(ClipKind::html, contents.html);
            add(ClipKind::rtf, contents.rtf);
            // At most one picture is offered: a PNG and a JPEG give the PNG, a JPEG alone goes out
            // unchanged, and the converted PNG serves only when neither was there.
            add(ClipKind::png, contents.png ? contents.png : contents.jpeg ? std::nullopt : contents.convertedPng);
            if (!contents.png) add(ClipKind::jpeg, contents.jpeg);
        }
    }
    Items items;
    if (!reps.empty()) items.push_back(std::move(reps));
    if (items.empty() && files.empty()) return std::nullopt;
    return std::pair{std::move(items), std::move(files)};
}

ClipboardContents QtClipboardPasteboard::read() const {
    ClipboardContents contents;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return contents;
    for (const QString& format : data->formats()) contents.formats.push_back(format.toStdString());
    if (data->hasUrls())
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) contents.files.emplace_back(url.toLocalFile().toStdString());
            else if (!contents.url && url.isValid()) contents.url = url.toString(QUrl::FullyEncoded).toStdString();
        }
    if (data->hasText()) {
        const QByteArray text = data->text().toUtf8();
        contents.text = std::string(text.begin(), text.end());
    }
    contents.html = clipboardBytes(*data, "text/html");
    contents.rtf = clipboardBytes(*data, "text/rtf");
    // Some programs offer RTF under this second name; it is asked for only when the first is
    // absent.
    if (!contents.rtf) contents.rtf = clipboardBytes(*data, "application/rtf");
    contents.png = clipboardBytes(*data, "image/png");
    contents.jpeg = clipboardBytes(*data, "image/jpeg");
    // Decoding and encoding again is kept for pictures in other formats. A null image or a failed
    // save leaves convertedPng unset.
    if (!contents.png && !contents.jpeg && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
            contents.convertedPng = std::vector<uint8_t>(png.begin(), png.end());
    }
    return contents;
}

}  // namespace velkora
