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
    return QString::number(whole % 1000000);
}

QPointF testPatternSquareOrigin(QSizeF size, double t) {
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
    QRectF box(size.width() * 0.5 - 1000, 60 - 100, 2000, 200);
    p.drawText(box, Qt::AlignCenter, testPatternCounter(t));
}

PatternView::PatternView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* frames = new QTimer(this);
    frames->setTimerType(Qt::PreciseTimer);
    connect(frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    frames->start(16);
}

void PatternView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawTestPattern(p, size(), secondsSinceReferenceDate(std::chrono::system_clock::now()));
}

std::vector<TestPatternScreen> systemTestPatternScreens() {
    std::map<QString, uint32_t> outputs;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, root->root), nullptr);
        if (resources) {
            xcb_randr_output_t* ids = xcb_randr_get_screen_resources_current_outputs(resources);
            int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
            for (int i = 0; i < count; ++i) {
                auto* info = xcb_randr_get_output_info_reply(
                    connection, xcb_randr_get_output_info(connection, ids[i], resources->config_timestamp), nullptr);
                if (!info) continue;
                QString name = QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                                                 xcb_randr_get_output_info_name_length(info));
                outputs[name] = ids[i];
                free(info);
            }
            free(resources);
        }
    }
    std::vector<TestPatternScreen> screens;
    for (QScreen* screen : QGuiApplication::screens()) {
        TestPatternScreen entry;
        entry.screen = screen;
        entry.frame = screen->geometry();
        if (auto found = outputs.find(screen->name()); found != outputs.end()) entry.number = found->second;
        screens.push_back(entry);
    }
    return screens;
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
    window->show();
    window->raise();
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
    windows_.erase(found);
    window->hide();
    window->deleteLater();
}

QWidget* TestPatternWindows::window(uint32_t displayID) const {
    auto found = windows_.find(displayID);
    return found == windows_.end() ? nullptr : found->second;
}

}  // namespace velkora
