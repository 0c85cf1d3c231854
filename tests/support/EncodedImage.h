#pragma once
// A picture of one colour as the bytes of an image file, made with Qt, for tests of what decodes pictures.
#include <cstdint>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QImage>

namespace velkora::testing {

inline std::vector<uint8_t> encodedImage(int width, int height, QColor colour, const char* format = "JPG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) return {};
    return {bytes.begin(), bytes.end()};
}

}  // namespace velkora::testing
