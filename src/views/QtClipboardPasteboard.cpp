#include "views/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace velkora {

QtClipboardPasteboard::QtClipboardPasteboard() {
    watch_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { ++changes_; });
}

QtClipboardPasteboard::~QtClipboardPasteboard() { QObject::disconnect(watch_); }

namespace {

std::optional<std::vector<uint8_t>> clipboardBytes(const QMimeData& data, const char* format) {
    if (!data.hasFormat(format)) return std::nullopt;
    const QByteArray bytes = data.data(format);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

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
    if (!contents.rtf) contents.rtf = clipboardBytes(*data, "application/rtf");
    contents.png = clipboardBytes(*data, "image/png");
    contents.jpeg = clipboardBytes(*data, "image/jpeg");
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
