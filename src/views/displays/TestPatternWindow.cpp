/*
 * Paints a moving picture in frameless windows and keeps one registered window per display ID. A
 * request goes through look, which searches the screen list for the ID, tries again through the
 * scheduler while nothing matches, and then creates, places and registers a PatternView. The
 * picture depends only on canvas size and time, so a late or skipped frame leaves no drift in the
 * next one. The default screen list joins Qt's screens to X11 IDs by name. The windows have no
 * parent: the map owns them until a close, a replacement or the destructor.
 */
#include "views/displays/TestPatternWindow.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "foundation/Log.h"

namespace velkora {

namespace {
// The first look runs at once, so ten looks span nine pauses (2.7 s); the failure is logged after
// a tenth pause, about 3 s after the request.
constexpr int kLooks = 10;
constexpr Duration kLookPause = 300ms;
// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr int64_t kReferenceDateUnixSeconds = 978307200;
}  // namespace

double secondsSinceReferenceDate(std::chrono::system_clock::time_point time) {
    auto since = std::chrono::duration<double>(time.time_since_epoch()).count();
    return since - double(kReferenceDateUnixSeconds);
}

QString testPatternCounter(double t) {
    double ms = t * 1000.0;
    // The conversion drops the fraction; values outside the 64-bit range are clamped first.
    int64_t whole = ms >= 9.2e18 ? INT64_MAX : ms <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(ms);
    // Nothing is padded: t = 1234.5 gives 1234500 ms and shows 234500, while t = 1000.5 gives
    // 1000500 and shows 500. A time before the reference date keeps its minus sign.
    return QString::number(whole % 1000000);
}

QPointF testPatternSquareOrigin(QSizeF size, double t) {
    // Sine and cosine are mapped from -1..1 to 0..1, so x runs from 0 to width - 140 and y from
    // 100 to height - 140. On 1920 x 1080 at t = 0 this gives (890, 940), the square touching the
    // bottom edge. The rates 1.7 and 2.3 bring the path back to its start after 20 pi, about 63 s.
    // The canvas must be at least 140 wide and 240 high for the square to stay inside.
    double x = (std::sin(1.7 * t) * 0.5 + 0.5) * (size.width() - 140);
    double y = (std::cos(2.3 * t) * 0.5 + 0.5) * (size.height() - 240) + 100;
    return {x, y};
}

void drawTestPattern(QPainter& p, QSizeF size, double t) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    QPainterPath square;
    square.setFillRule(Qt::WindingFill);
    square.addRoundedRect(QRectF(testPatternSquareOrigin(size, t), QSizeF(140, 140)), 20, 20);
    p.fillPath(square, QColor(0, 122, 255));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(72);
    p.setFont(font);
    p.setPen(Qt::black);
    // The box is centred on half the width and on y = 60 (from -40 to 160), so AlignCenter keeps
    // the middle of the counter in place however many digits it has.
    QRectF box(size.width() * 0.5 - 1000, 60 - 100, 2000, 200);
    p.drawText(box, Qt::AlignCenter, testPatternCounter(t));
}

PatternView::PatternView(QWidget* parent) : QWidget(parent) {
    // Qt then skips clearing the background before a paint, which holds only while drawTestPattern
    // fills the whole canvas first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* frames = new QTimer(this);
    // A coarse timer may stray by about 5 percent, which would show as uneven motion. Each tick
    // only requests a paint, and requests made before the next paint merge into one.
    frames->setTimerType(Qt::PreciseTimer);
    connect(frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    frames->start(16);
}

void PatternView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawTestPattern(p, size(), secondsSinceReferenceDate(std::chrono::system_clock::now()));
}

std::vector<TestPatternScreen> numberedTestPatternScreens(const TestPatternScreenNumber& number) {
    std::vector<TestPatternScreen> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        TestPatternScreen entry;
        entry.screen = screen;
        entry.frame = screen->geometry();
        // A screen without an ID stays in the list with an empty number, and look passes over it.
        entry.number = number(*screen);
        screens.push_back(entry);
    }
    return screens;
}

namespace {

// The display IDs of the server's monitors by their names, then of its outputs by theirs, each name as
// the server's bytes.
std::map<QByteArray, uint32_t> x11DisplayIDsByName(xcb_connection_t* connection) {
    std::map<QByteArray, uint32_t> ids;
    xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The 1 asks for active monitors only. Each reply is allocated by xcb and must be freed here,
    // on every path that received one.
    if (auto* monitors = xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root->root, 1), nullptr)) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors); it.rem; xcb_randr_monitor_info_next(&it)) {
            auto* name = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, it.data->name), nullptr);
            if (!name) continue;
            const int outputs = xcb_randr_monitor_info_outputs_length(it.data);
            ids.emplace(QByteArray(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)),
                        outputs > 0 ? xcb_randr_monitor_info_outputs(it.data)[0] : it.data->name);
            free(name);
        }
        free(monitors);
    }
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, root->root), nullptr);
    if (!resources) return ids;
    xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
    for (int i = 0; i < count; ++i) {
        auto* info = xcb_randr_get_output_info_reply(
            connection, xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp), nullptr);
        if (!info) continue;
        // emplace leaves an existing key alone, so a name already taken by a monitor keeps the
        // monitor's ID.
        ids.emplace(QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                               xcb_randr_get_output_info_name_length(info)),
                    outputs[i]);
        free(info);
    }
    free(resources);
    return ids;
}

}  // namespace

std::vector<TestPatternScreen> systemTestPatternScreens() {
    std::map<QByteArray, uint32_t> ids;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) ids = x11DisplayIDsByName(connection);
    // The lambda may hold ids by reference because it is called only before this function returns.
    // Off X the map is empty and no screen gets a number. For a monitor named with the UTF-8 bytes
    // C3 A9, Qt holds two Latin-1 characters: toUtf8 gives four bytes and misses, toLatin1 gives
    // C3 A9 back and matches.
    return numberedTestPatternScreens([&ids](const QScreen& screen) -> std::optional<uint32_t> {
        // The toolkit reads a monitor's name as Latin-1, whatever bytes it has (ours are UTF-8).
        for (const QByteArray& bytes : {screen.name().toUtf8(), screen.name().toLatin1()})
            if (auto found = ids.find(bytes); found != ids.end()) return found->second;
        return std::nullopt;
    });
}

TestPatternWindows::TestPatternWindows(Scheduler& main, ScreenList screens) : main_(main), screens_(std::move(screens)) {}

TestPatternWindows::~TestPatternWindows() {
    for (auto& [id, window] : windows_) delete window;
}

void TestPatternWindows::showTestPatternWindow(uint32_t displayID) { look(displayID, 1); }

void TestPatternWindows::look(uint32_t displayID, int attempt) {
    std::optional<TestPatternScreen> found;
    for (const auto& screen : screens_())
        if (screen.number && *screen.number == displayID) {
            found = screen;
            break;
        }
    // The scheduled look can run after this object is destroyed; the expired weak pointer then
    // stops it before it touches a member.
    std::weak_ptr<int> alive = lifetime_;
    if (!found) {
        main_.schedule(kLookPause, [this, alive, displayID, attempt] {
            if (!alive.lock()) return;
            if (attempt < kLooks) look(displayID, attempt + 1);
            else log("test pattern: screen for display " + std::to_string(displayID) + " never appeared");
        });
        return;
    }
    auto* window = new PatternView();
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (found->screen) window->setScreen(found->screen);
    window->setGeometry(found->frame);
    // Full screen on its screen: where the desktop places windows itself (Wayland), the screen is all
    // that says where it goes.
    if (found->screen) window->showFullScreen();
    else window->show();
    window->raise();
    // Paints now instead of on a later turn of the event loop, so the new window has its picture
    // before the earlier one is deleted below.
    window->repaint();
    // A second show on the same display replaces the earlier window, which leaves the screen.
    if (auto earlier = windows_.find(displayID); earlier != windows_.end()) delete earlier->second;
    windows_[displayID] = window;
    log("test pattern window shown on display " + std::to_string(displayID));
}

void TestPatternWindows::closeTestPatternWindow(uint32_t displayID) {
    auto found = windows_.find(displayID);
    if (found == windows_.end()) return;
    QWidget* window = found->second;
    // Erased first, so window() returns null at once, while the widget itself lives until the
    // event loop handles deleteLater. That lets a close be called from one of the window's own
    // event handlers.
    windows_.erase(found);
    window->hide();
    window->deleteLater();
}

// The old window is hidden before the search starts again at the first look, so the display stays
// uncovered while its screen is awaited.
void TestPatternWindows::reshowTestPatternWindow(uint32_t displayID) {
    closeTestPatternWindow(displayID);
    showTestPatternWindow(displayID);
}

QWidget* TestPatternWindows::window(uint32_t displayID) const {
    auto found = windows_.find(displayID);
    return found == windows_.end() ? nullptr : found->second;
}

}  // namespace velkora
