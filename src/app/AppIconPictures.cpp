/*
 * Turns icon names, picture files and raw window pixels into square PNGs. drawAppIcons sends its
 * whole list to the GUI thread in one query and draws entry by entry there, while drawWindowIcon
 * works where it is called. Both paths end in squarePNG, which does the scaling and encoding, and
 * a picture that can't be loaded or encoded becomes an empty optional.
 */
#include "app/AppIconPictures.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QPainter>

#include "desktopentries/DesktopEntries.h"
#include "desktopentries/DesktopEntryIcons.h"
#include "workspace/engine/windows/MainThreadQuery.h"

namespace velkora {
namespace {

// Covers the whole list of one query, not each icon.
constexpr double kGuiThreadLimit = 3.0;  // seconds

// `picture` over the whole square, as PNG.
std::optional<std::vector<uint8_t>> squarePNG(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    QImage square(kAppIconSide, kAppIconSide, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with `square` before save
        // reads the image.
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The proportions are not kept: a 48 × 24 picture is stretched to 96 × 96.
        painter.drawImage(QRect(0, 0, kAppIconSide, kAppIconSide), picture);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !square.save(&buffer, "PNG")) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<uint8_t>> drawIcon(const std::string& name) {
    const QString text = QString::fromStdString(name);
    QImage picture;
    if (text.startsWith('/')) {
        picture = QImage(text);
    } else {
        const QIcon icon = QIcon::fromTheme(text);
        if (!icon.isNull()) picture = icon.pixmap(kAppIconSide, kAppIconSide).toImage();
        // No theme has it: the pixmaps folders ("mini.xterm" as /usr/share/pixmaps/mini.xterm.xpm).
        if (picture.isNull())
            if (auto file = pixmapsIconFile(name, desktopDataFolders()))
                picture = QImage(QString::fromStdString(*file));
    }
    return squarePNG(picture);
}

}  // namespace

std::optional<std::vector<uint8_t>> drawWindowIcon(const WindowIconImage& icon) {
    // The QImage below reads this buffer in place, so the count must match exactly: 16 × 16 needs
    // 256 words. Widening before the multiplication keeps large sides from overflowing int.
    if (icon.width <= 0 || icon.height <= 0 || icon.argb.size() != size_t(icon.width) * size_t(icon.height)) return std::nullopt;
    // QImage's ARGB32 is the same 0xAARRGGBB word with straight alpha.
    const QImage picture(reinterpret_cast<const uchar*>(icon.argb.data()), icon.width, icon.height, icon.width * 4,
                         QImage::Format_ARGB32);
    return squarePNG(picture);
}

std::vector<std::optional<std::vector<uint8_t>>> drawAppIcons(const std::vector<std::string>& icons) {
    using Drawn = std::vector<std::optional<std::vector<uint8_t>>>;
    auto drawn = MainThreadQuery::run<Drawn>(kGuiThreadLimit, [icons] {
        Drawn out;
        for (const auto& icon : icons) out.push_back(drawIcon(icon));
        return out;
    });
    // A timeout still yields one entry per name, so callers can match results by index: three
    // names give three empty entries.
    return drawn ? *drawn : Drawn(icons.size());
}

}  // namespace velkora
