/*
 * Translates between the program's clipboard structures and Qt's clipboard, and counts changes in
 * `changes_`. `write` gathers the representations into one `QMimeData` and sets them together, so
 * they replace the old contents in a single step. `read` takes the formats one by one and leaves
 * absent ones unset. The count rises on Qt's change signal, or in `write` itself when no signal
 * came during the call.
 */
#include "views/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace velkora {

QtClipboardPasteboard::QtClipboardPasteboard() {
    // The lambda captures `this` and has no context object to end the connection, so the handle is
    // kept and the destructor disconnects it; the clipboard object may outlive this one.
    watch_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { ++changes_; });
}

QtClipboardPasteboard::~QtClipboardPasteboard() { QObject::disconnect(watch_); }

namespace {

// Tells an absent format from an empty one: no value if it is not offered, an empty vector if it
// is offered with zero bytes.
std::optional<std::vector<uint8_t>> clipboardBytes(const QMimeData& data, const char* format) {
    if (!data.hasFormat(format)) return std::nullopt;
    const QByteArray bytes = data.data(format);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

void QtClipboardPasteboard::write(const ClipboardWrite& contents) {
    // Not freed here: `setMimeData` below passes ownership to the clipboard.
    auto* data = new QMimeData;
    if (contents.text) data->setText(QString::fromUtf8(contents.text->data(), qsizetype(contents.text->size())));
    // Files and the link share one list because a second `setUrls` would replace the first. Two
    // files and a link give three entries, which `read` separates again by `isLocalFile`.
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
    // If the count was 5 and the signal arrives inside `setMimeData`, it is already 6 and stays
    // so; without the signal it is raised to 6 below.
    const int64_t before = changes_;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    // The toolkit tells of its own change at once on most platforms; where it does not, count it here.
    if (changes_ == before) ++changes_;
}

ClipboardContents QtClipboardPasteboard::read() const {
    ClipboardContents contents;
    // The clipboard keeps ownership of this object, so everything needed is copied out before
    // returning.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return contents;
    for (const QString& format : data->formats()) contents.formats.push_back(format.toStdString());
    if (data->hasUrls())
        for (const QUrl& url : data->urls()) {
            // Every local file is kept, but only the first valid link of another kind; later ones
            // are passed over.
            if (url.isLocalFile()) contents.files.emplace_back(url.toLocalFile().toStdString());
            else if (!contents.url && url.isValid()) contents.url = url.toString(QUrl::FullyEncoded).toStdString();
        }
    if (data->hasText()) {
        const QByteArray text = data->text().toUtf8();
        contents.text = std::string(text.begin(), text.end());
    }
    contents.html = clipboardBytes(*data, "text/html");
    contents.rtf = clipboardBytes(*data, "text/rtf");
    // Some programs offer RTF under this second name; it is tried only when the first is absent.
    if (!contents.rtf) contents.rtf = clipboardBytes(*data, "application/rtf");
    contents.png = clipboardBytes(*data, "image/png");
    contents.jpeg = clipboardBytes(*data, "image/jpeg");
    // Decoding and encoding again is costly, so it happens only when neither PNG nor JPEG bytes
    // were offered. The result goes to its own field, apart from bytes the source supplied; if
    // decoding or saving fails, that field stays unset.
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
