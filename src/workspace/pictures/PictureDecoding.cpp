/*
 * Decodes picture bytes with Qt into tightly packed RGBA, checking the header's size before the
 * pixels are read. Scaling is asked of the reader first and done afterwards only if the result is
 * still too large.
 */
#include "workspace/pictures/PictureDecoding.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <cstring>

namespace velkora {

SharedPicture decodeThumbnailImage(std::span<const uint8_t> bytes, int maxPixelSize) {
    if (bytes.empty() || maxPixelSize <= 0) return nullptr;
    // Wraps the bytes without copying them, so `bytes` must stay valid until the read below is
    // done.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size comes from the header: a picture too large is refused before anything is decoded.
    const QSize full = reader.size();
    if (!full.isValid() || full.width() <= 0 || full.height() <= 0) return nullptr;
    // Widened before multiplying, since the product of two int sides can overflow an int.
    if (int64_t(full.width()) * full.height() > kMostPicturePixels) return nullptr;
    // The bounding box is square, so a quarter turn from the orientation does not change the fit.
    // With a limit of 100, 4000 × 10 scales to 100 × 0, which expandedTo raises to 100 × 1.
    if (full.width() > maxPixelSize || full.height() > maxPixelSize)
        reader.setScaledSize(full.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image) || image.isNull()) return nullptr;
    // A reader that cannot scale while it reads leaves the picture as large as it is.
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return nullptr;
    auto picture = std::make_shared<WorkspacePicture>();
    picture->width = image.width();
    picture->height = image.height();
    const size_t row = size_t(image.width()) * 4;
    picture->rgba.resize(row * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) std::memcpy(picture->rgba.data() + row * size_t(y), image.constScanLine(y), row);
    return picture;
}

}  // namespace velkora
