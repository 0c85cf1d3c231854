#pragma once
// Where a line of a program's text is shown in a picture of the screen, found without asking the program
// (a native Wayland client tells nobody where its windows are): the text is drawn here with the same
// toolkit and fonts, at the few sizes a desktop's ordinary text comes in, and compared with the picture
// by normalised cross-correlation of grey levels. Dark text on a light ground only, as the settings
// window draws its labels and buttons; text drawn in another colour still matches, its contrast aside.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "EndToEndRig.h"

namespace velkora::testing {

struct ShownText {
    int x = 0, y = 0, width = 0, height = 0;  // the drawn text's ink, in the picture's pixels
    double score = 0;                         // its correlation with the picture there, up to 1
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// The toolkit this process draws text with: offscreen, whatever the environment names for programs.
inline void textToolkit() {
    static int argc = 3;
    static char name[] = "velkora-tests", option[] = "-platform", platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    [[maybe_unused]] static QGuiApplication* application =
        QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
}

namespace shown_text {

// `levels` (`width` x `height`) with each pixel the mean of the 3 x 3 around it, an edge pixel standing in
// for those beyond the edge: text a control draws a fraction of a pixel off from where it is drawn here
// still matches.
inline std::vector<uint8_t> blurred(const std::vector<uint8_t>& levels, int width, int height) {
    // Along the rows, then down the columns.
    std::vector<uint16_t> across(levels.size());
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = levels.data() + size_t(y) * width;
        uint16_t* out = across.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const int left = x > 0 ? in[x - 1] : in[x], right = x + 1 < width ? in[x + 1] : in[x];
            out[x] = uint16_t(left + in[x] + right);
        }
    }
    std::vector<uint8_t> out(levels.size());
    for (int y = 0; y < height; ++y) {
        const uint16_t* row = across.data() + size_t(y) * width;
        const uint16_t* above = y > 0 ? row - width : row;
        const uint16_t* below = y + 1 < height ? row + width : row;
        uint8_t* to = out.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) to[x] = uint8_t((above[x] + row[x] + below[x]) / 9);
    }
    return out;
}

// `text` drawn black on white at `pixels` pixels a line (in bold, as a heading, when asked), cut to its
// ink: grey levels, rows top down.
struct Drawn {
    int width = 0, height = 0;
    std::vector<uint8_t> grey;
};
inline Drawn draw(const std::string& text, int pixels, bool bold = false) {
    textToolkit();
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    const QString line = QString::fromStdString(text);
    QImage image(pixels * int(text.size() + 4), pixels * 3, QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(pixels, pixels * 2, line);
    }
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.constScanLine(y)[x] < 250) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Drawn drawn;
    if (right < 0) return drawn;
    // Two pixels of ground around the ink: the edges of the text are where it differs most.
    left -= 2, top -= 2, right += 2, bottom += 2;
    drawn.width = right - left + 1;
    drawn.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) drawn.grey.push_back(image.constScanLine(y)[x]);
    drawn.grey = blurred(drawn.grey, drawn.width, drawn.height);
    return drawn;
}

// `picture` in grey levels, rows top down, blurred as the drawn text is.
inline std::vector<uint8_t> grey(const Image& picture) {
    std::vector<uint8_t> levels(size_t(picture.width) * picture.height);
    for (size_t i = 0; i < levels.size(); ++i) {
        const uint8_t* p = &picture.rgb[i * 3];
        levels[i] = uint8_t((p[0] * 30 + p[1] * 59 + p[2] * 11) / 100);
    }
    return blurred(levels, picture.width, picture.height);
}

}  // namespace shown_text

// The places `text` is shown in `picture` with a correlation of at least `least`, best first, at the
// first size that matches anywhere; `bold` for a heading's text.
inline std::vector<ShownText> findShownText(const Image& picture, const std::string& text, double least = 0.9,
                                            bool bold = false) {
    using namespace shown_text;
    std::vector<ShownText> found;
    const std::vector<uint8_t> levels = grey(picture);
    const auto level = [&](int x, int y) { return int(levels[size_t(y) * picture.width + x]); };
    // Only where the picture is light: a window's ground, not the desktop's.
    int left = picture.width, right = -1, top = picture.height, bottom = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (level(x, y) >= 225) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The desktop's usual size first; a size that matches somewhere ends the search.
    for (const int pixels : {12, 13, 11, 14}) {
        if (!found.empty()) break;
        const Drawn drawn = draw(text, pixels, bold);
        if (drawn.width == 0 || drawn.width > picture.width || drawn.height > picture.height) continue;
        const size_t count = drawn.grey.size();
        double mean = 0;
        for (uint8_t g : drawn.grey) mean += g;
        mean /= double(count);
        double spread = 0;
        for (uint8_t g : drawn.grey) spread += (g - mean) * (g - mean);
        spread = std::sqrt(spread);
        if (spread <= 0) continue;
        // A quick test first: the text's darkest pixels are dark there too and its ground light, which
        // leaves few places to correlate. As offsets from the place's top left in the picture's rows,
        // with the level the picture may have there at most or at least.
        std::vector<std::pair<size_t, int>> order;
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) order.emplace_back(size_t(y) * picture.width + x, drawn.grey[size_t(y) * drawn.width + x]);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        std::vector<std::pair<size_t, int>> ink, ground;
        for (size_t i = 0; i < order.size() && i < 24; ++i) ink.emplace_back(order[i].first, order[i].second + 70);
        for (size_t i = order.size(); i-- > 0 && ground.size() < 24 && order[i].second == 255;) ground.emplace_back(order[i].first, 170);
        const uint8_t* base = levels.data();
        for (int y = std::max(0, top - 2); y + drawn.height <= std::min(picture.height, bottom + 3); ++y)
            for (int x = std::max(0, left - 2); x + drawn.width <= std::min(picture.width, right + 3); ++x) {
                const uint8_t* corner = base + size_t(y) * picture.width + x;
                bool likely = true;
                for (size_t i = 0; likely && i < ink.size(); ++i) likely = corner[ink[i].first] <= ink[i].second;
                for (size_t i = 0; likely && i < ground.size(); ++i) likely = corner[ground[i].first] > ground[i].second;
                if (!likely) continue;
                double sum = 0, squares = 0, product = 0;
                for (int dy = 0; dy < drawn.height; ++dy)
                    for (int dx = 0; dx < drawn.width; ++dx) {
                        const double v = level(x + dx, y + dy);
                        sum += v;
                        squares += v * v;
                        product += (drawn.grey[size_t(dy) * drawn.width + dx] - mean) * v;
                    }
                const double deviation = std::sqrt(std::max(0.0, squares - sum * sum / double(count)));
                if (deviation <= 0) continue;
                const double score = product / (deviation * spread);
                if (score < least) continue;
                const ShownText place{x + 2, y + 2, drawn.width - 4, drawn.height - 4, score};
                const auto same = std::find_if(found.begin(), found.end(), [&](const ShownText& other) {
                    return std::abs(other.centreX() - place.centreX()) < std::max(other.width, place.width) / 2 &&
                           std::abs(other.centreY() - place.centreY()) < std::max(other.height, place.height) / 2;
                });
                if (same == found.end()) found.push_back(place);
                else if (same->score < place.score) *same = place;
            }
    }
    std::sort(found.begin(), found.end(), [](const ShownText& a, const ShownText& b) { return a.score > b.score; });
    return found;
}

}  // namespace velkora::testing
