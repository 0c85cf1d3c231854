// A test sender streams real H.264 over pinned TLS on loopback to a receiver session started the way
// the program starts it; the receiver's window on a private Xvfb is then read back pixel by pixel.
#include <gtest/gtest.h>

#include "foundation/text/Base64.h"
#include "receiver/role/ReceiverRoleSession.h"
#include "receiver/media/EncodedStream.h"
#include "receiver/session/ReceiverHarness.h"
#include "receiver/session/SenderSide.h"
#include "views/qt/QtMainScheduler.h"
#include "views/receiver/ReceiverVideoWindow.h"
// Qt's keyword macros last: project headers use "signals" as a name.
#include <QBuffer>
#include <QImage>
#include <QWidget>

#include "XDisplayFixture.h"

namespace velkora::testing {
namespace {

constexpr int kVideoWidth = 1920, kVideoHeight = 1080;
// Flat blocks, four across and two down.
const Rgb kBlocks[2][4] = {{{200, 40, 40}, {40, 180, 60}, {50, 70, 210}, {230, 220, 60}},
                           {{30, 200, 200}, {190, 60, 190}, {240, 240, 240}, {90, 90, 90}}};

PixelBuffer blockPicture(int) {
    return paintedPicture(kVideoWidth, kVideoHeight, [](int x, int y) {
        const Rgb& c = kBlocks[y * 2 / kVideoHeight][x * 4 / kVideoWidth];
        return std::array{c.r, c.g, c.b};
    });
}

std::string controlText(const nlohmann::json& message) { return message.dump(); }

// The receiver session as the program builds it, on a loopback listener that pins the test sender.
struct StreamingReceiver {
    ReceiverHarness h;
    SenderSide sender;
    QtMainScheduler main{QCoreApplication::instance()};
    ReceiverVideoWindow window{main, h.defaults};
    std::shared_ptr<ReceiverRoleSession> session;
    std::vector<bool> visibility;

    StreamingReceiver() {
        EXPECT_TRUE(h.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
        window.onVideoWindowVisibilityChanged = [this](bool visible) { visibility.push_back(visible); };
    }
    ~StreamingReceiver() {
        if (sender.connection) sender.connection->cancel();
        if (!session) return;
        bool stopped = false;
        session->stop([&] { stopped = true; });
        run([&] { return stopped; });
        h.queue->advance(2s);
    }
    void start() {
        auto services = h.services();
        services.main = &main;
        ReceiverRoleSession::Media media;
        media.video = &window;
        media.frameQueue = std::make_shared<SerialQueue>("test.receiver.frames");
        media.decodeQueue = std::make_shared<SerialQueue>("test.receiver.decode");
        session = ReceiverRoleSession::start(h.settings(), services, media);
        session->onStatusLine = [this](const ReceiverStatusLine& line) { statusLines.push_back(line); };
    }
    std::vector<ReceiverStatusLine> statusLines;
    template <class Done>
    bool run(Done done, int seconds = 20) {
        return spinUntil(done, [&] { h.queue->drain(); }, seconds);
    }
    // Connects the test sender and admits its session as the owner's Allow does.
    void connectAndAdmit() {
        ASSERT_TRUE(run([&] { return session->receiver()->mediaListeners().tlsListening(); }));
        ASSERT_EQ(sender.dial(session->receiver()->mediaListeners().tlsPort(), keyOf(h.trust.identity())),
                  TlsConnection::State::ready);
        ASSERT_TRUE(run([&] { return session->receiver()->published().connected; }));
        ASSERT_TRUE(admitAsTheOwnerAllows(
            *session->receiver(), [this](const nlohmann::json& message) { send(message.dump()); },
            [this](const std::function<bool()>& done) { return run(done); }));
    }
    void send(const std::vector<uint8_t>& payload) { ASSERT_TRUE(sender.sendFrame(payload)); }
    void send(const std::string& text) { send(std::vector<uint8_t>(text.begin(), text.end())); }
    // A windowed receiver showing `frames` pictures of the blocks.
    void startWindowedStream(int frames) {
        h.defaults.setBool("receiverFullscreen", false);
        start();
        connectAndAdmit();
        streamBlocks(frames);
    }
    void streamBlocks(int frames) {
        auto stream = encodeStream(StreamCodec::h264, kVideoWidth, kVideoHeight, frames, blockPicture);
        ASSERT_EQ(stream.size(), size_t(frames));
        int64_t cap = 1000;
        for (const auto& unit : stream) {
            send(videoPayload(unit.annexB, cap, cap + 4));
            cap += 16;
        }
    }
    uint32_t windowId() const { return window.window() ? uint32_t(window.window()->winId()) : 0; }
    // A pixel of the picture, which the window shows under its input indicator's row.
    std::optional<Rgb> pixel(int x, int y) const {
        return pixelOf(displayEnvironment.connection(), windowId(), x, y + ReceiverVideoWindow::kIndicatorHeight);
    }
    // Waits until the window shows `colour` at (x, y) within `tolerance`.
    bool waitForColour(int x, int y, Rgb colour, int tolerance) {
        return run([&] {
            auto seen = windowId() ? pixel(x, y) : std::nullopt;
            return seen && near(*seen, colour, tolerance);
        });
    }
};

TEST(ReceiverVideoWindowStream, AWindowedStreamFitsTheScreenAndShowsTheSentColours) {
    StreamingReceiver r;
    r.startWindowedStream(3);
    ASSERT_TRUE(r.waitForColour(126, 141, kBlocks[0][0], 10));
    EXPECT_EQ(r.visibility, std::vector<bool>{true});
    QWidget* window = r.window.window();
    EXPECT_EQ(window->windowTitle(), "Velkora");
    EXPECT_FALSE(window->isFullScreen());

    auto* connection = displayEnvironment.connection();
    const uint32_t id = r.windowId();
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    ASSERT_NE(geometry, nullptr);
    // The picture's 1008 x 567, under the input indicator's row.
    constexpr int indicator = ReceiverVideoWindow::kIndicatorHeight;
    EXPECT_EQ(geometry->width, 1008);
    EXPECT_EQ(geometry->height, 567 + indicator);
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    auto* origin = xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->dst_x, (1440 - 1008) / 2);
    EXPECT_EQ(origin->dst_y, (875 - 567 - indicator) / 2);
    std::free(origin);

    // The window manager is asked to keep the stream's shape.
    auto* hints = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr);
    ASSERT_NE(hints, nullptr);
    ASSERT_EQ(xcb_get_property_value_length(hints), 18 * 4);
    const auto* fields = static_cast<const uint32_t*>(xcb_get_property_value(hints));
    EXPECT_TRUE(fields[0] & (1u << 7));
    EXPECT_EQ((std::vector<uint32_t>{fields[11], fields[12], fields[13], fields[14]}),
              (std::vector<uint32_t>{1920, 1080, 1920, 1080}));
    // The row is left out of the ratio: it is the base size.
    EXPECT_TRUE(fields[0] & (1u << 8));
    EXPECT_EQ(fields[16], uint32_t(indicator));
    std::free(hints);

    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) {
            const int x = int((column + 0.5) * 1008 / 4), y = int((row + 0.5) * 567 / 2);
            auto seen = r.pixel(x, y);
            ASSERT_TRUE(seen.has_value());
            const Rgb& sent = kBlocks[row][column];
            EXPECT_TRUE(near(*seen, sent, 10)) << "block " << row << "," << column << ": " << seen->r << " " << seen->g
                                               << " " << seen->b << " for " << sent.r << " " << sent.g << " " << sent.b;
        }
}

TEST(ReceiverVideoWindowStream, FramesOfASessionNotYetAdmittedShowNothing) {
    StreamingReceiver r;
    r.h.defaults.setBool("receiverFullscreen", false);
    r.start();
    ASSERT_TRUE(r.run([&] { return r.session->receiver()->mediaListeners().tlsListening(); }));
    ASSERT_EQ(r.sender.dial(r.session->receiver()->mediaListeners().tlsPort(), keyOf(r.h.trust.identity())),
              TlsConnection::State::ready);
    ASSERT_TRUE(r.run([&] { return r.session->receiver()->published().connected; }));
    r.streamBlocks(2);
    // Given two seconds, the frames are read but nothing opens.
    r.run([&] { return false; }, 2);
    EXPECT_EQ(r.window.window(), nullptr);
    EXPECT_TRUE(r.visibility.empty());
}

TEST(ReceiverVideoWindowStream, TheSendersPointerIsDrawnWithItsHotSpotOnThePicture) {
    StreamingReceiver r;
    r.startWindowedStream(2);
    ASSERT_TRUE(r.waitForColour(302, 170, kBlocks[0][1], 10));
    QImage sprite(32, 32, QImage::Format_ARGB32);
    sprite.fill(QColor(255, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(sprite.save(&buffer, "PNG"));
    const std::string encoded = base64Encode(std::span(reinterpret_cast<const uint8_t*>(png.data()), size_t(png.size())));
    r.send(controlText({{"type", "cursorImg"}, {"png", encoded}, {"nw", 32.0 / 1920}, {"nh", 32.0 / 1080},
                        {"ax", 0.5}, {"ay", 0.5}}));
    r.send(controlText({{"type", "cursor"}, {"s", 1}, {"v", 1}, {"x", 0.3}, {"y", 0.3}}));
    // The hot spot sits at 30 % across and down the content (1008 x 567): (302.4, 170.1).
    const Rgb magenta{255, 0, 255};
    ASSERT_TRUE(r.waitForColour(302, 170, magenta, 10));
    EXPECT_TRUE(near(*r.pixel(302 - 6, 170 - 6), magenta, 10));
    EXPECT_TRUE(near(*r.pixel(302 + 6, 170 + 6), magenta, 10));
    // The picture is 16.8 px wide around the hot spot: 14 px away is the stream again.
    EXPECT_TRUE(near(*r.pixel(302 + 14, 170), kBlocks[0][1], 10));
    EXPECT_TRUE(near(*r.pixel(302 - 14, 170), kBlocks[0][1], 10));
    EXPECT_TRUE(near(*r.pixel(302, 170 + 14), kBlocks[0][1], 10));

    // While the sender is in Window mode the pointer is not drawn; when it leaves, it is again.
    r.send(controlText({{"type", "displayModeState"}, {"mode", "window"}}));
    ASSERT_TRUE(r.waitForColour(302, 170, kBlocks[0][1], 10));
    r.send(controlText({{"type", "displayModeState"}, {"mode", "extend"}}));
    ASSERT_TRUE(r.waitForColour(302, 170, magenta, 10));

    // A stale report (sequence not above the last) moves nothing; a newer one that hides it does.
    r.send(controlText({{"type", "cursor"}, {"s", 1}, {"v", 1}, {"x", 0.8}, {"y", 0.3}}));
    r.send(controlText({{"type", "cursor"}, {"s", 2}, {"v", 0}, {"x", 0.3}, {"y", 0.3}}));
    ASSERT_TRUE(r.waitForColour(302, 170, kBlocks[0][1], 10));
    EXPECT_TRUE(near(*r.pixel(806, 170), kBlocks[0][3], 10));
}

TEST(ReceiverVideoWindowStream, TheWindowClosesAfterTheSenderHangsUp) {
    StreamingReceiver r;
    r.startWindowedStream(2);
    ASSERT_TRUE(r.waitForColour(126, 141, kBlocks[0][0], 10));
    r.sender.connection->cancel();
    ASSERT_TRUE(r.run([&] { return r.window.window() == nullptr; }));
    EXPECT_EQ(r.visibility, (std::vector<bool>{true, false}));
    EXPECT_FALSE(r.session->receiver()->published().connected);
}

TEST(ReceiverVideoWindowStream, TheStatusLineTurnsGreenWhenASenderConnects) {
    StreamingReceiver r;
    r.start();
    ASSERT_TRUE(r.run([&] { return !r.statusLines.empty(); }));
    EXPECT_EQ(r.statusLines.back().title.tint, ReceiverStatusTitle::Tint::normal);
    EXPECT_FALSE(r.statusLines.back().portsUnavailable);
    ASSERT_TRUE(r.run([&] { return r.session->receiver()->mediaListeners().tlsListening(); }));
    ASSERT_EQ(r.sender.dial(r.session->receiver()->mediaListeners().tlsPort(), keyOf(r.h.trust.identity())),
              TlsConnection::State::ready);
    ASSERT_TRUE(r.run([&] { return r.statusLines.back().title.tint == ReceiverStatusTitle::Tint::green; }));
    EXPECT_EQ(r.statusLines.back(), (ReceiverStatusLine{{"Connected · USB", ReceiverStatusTitle::Tint::green}, false}));

    // The user chose to wait for the sender's mirror display: the line says so until a mode is confirmed.
    r.session->receiver()->waitForMirrorDisplay();
    ASSERT_TRUE(r.run([&] { return r.statusLines.back().title.text != "Connected · USB"; }));
    EXPECT_EQ(r.statusLines.back(),
              (ReceiverStatusLine{{"Waiting for the computer's display\u2026", ReceiverStatusTitle::Tint::green}, false}));
    r.send(controlText({{"type", "displayModeState"}, {"mode", "mirror"}}));
    ASSERT_TRUE(r.run([&] { return r.statusLines.back().title.text == "Connected · USB"; }));
}

}  // namespace
}  // namespace velkora::testing
