/*
 * Puts a frameless panel on each screen that `screenDisplay_` maps to a display with an entry in
 * `labels`, and schedules the removal of the set. `panels_` owns the widgets, so clearing it
 * destroys them. The delayed task carries the generation `model_` gave its set and hides the
 * panels only while that generation is current.
 */
#include "views/displays/DisplayIdentifyOverlay.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <cmath>

namespace velkora {

namespace {

constexpr int kCornerRadius = 22;
constexpr int kFontSize = 44;

// A rounded, translucent dark card; the label sits on it.
class IdentifyPanel final : public QWidget {
public:
    IdentifyPanel() {
        // Under X11 the bypass flag keeps the window manager from moving or decorating the panel,
        // so it stays where `makePanel` puts it.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                       Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Without this the corners outside the rounded card would not be see-through.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 30, 30, 210));
        painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
    }
};

}  // namespace

DisplayIdentifyOverlay::DisplayIdentifyOverlay(Scheduler& main, ScreenDisplay screenDisplay)
    : main_(main), screenDisplay_(std::move(screenDisplay)) {}

DisplayIdentifyOverlay::~DisplayIdentifyOverlay() { *alive_ = false; }

std::unique_ptr<QWidget> DisplayIdentifyOverlay::makePanel(const QString& text, QScreen& screen) {
    const QRect f = screen.geometry();
    const DisplayRect frame = DisplayIdentifyOverlayModel::panelFrame({double(f.x()), double(f.y()), double(f.width()),
                                                                       double(f.height())});
    auto panel = std::make_unique<IdentifyPanel>();
    panel->setScreen(&screen);
    panel->setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)),
                       int(frame.height));
    auto* label = new QLabel(panel.get());
    label->setObjectName("identifyLabel");
    QFont font = label->font();
    font.setPixelSize(kFontSize);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: white; background: transparent;");
    // Leaves 16 pixels on each side: a panel 400 wide gives a label of 368. Font and width must
    // both be set before the text is cut, since the cut is measured with them.
    label->setGeometry(16, 47, panel->width() - 32, 56);
    // One line, cut at the end with an ellipsis, never wrapped.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    label->setToolTip(text);
    panel->setWindowTitle(text);
    panel->show();
    return panel;
}

void DisplayIdentifyOverlay::dismissAll() {
    for (auto& panel : panels_) panel->hide();
    panels_.clear();
}

void DisplayIdentifyOverlay::show(const std::map<DisplayID, std::string>& labels, double durationSeconds) {
    dismissAll();
    const uint64_t generation = model_.beginSet();
    for (QScreen* screen : QGuiApplication::screens()) {
        // An empty `screenDisplay_` means no screen gets a label; calling it would throw.
        auto display = screenDisplay_ ? screenDisplay_(*screen) : std::nullopt;
        if (!display) continue;
        auto label = labels.find(*display);
        if (label == labels.end()) continue;
        panels_.push_back(makePanel(QString::fromStdString(label->second), *screen));
    }
    // The weak pointer expires when the overlay is destroyed, and the task then never touches
    // `this`. A shared pointer in the task would keep the flag alive and defeat the check.
    std::weak_ptr<bool> alive = alive_;
    main_.schedule(fromSeconds(durationSeconds),
                   [this, alive, generation] {
                       if (alive.lock()) dismissIfCurrent(generation);
                   });
}

// With a set shown at 0 s for 3 s and another at 2 s for 3 s, the first task runs at 3 s, finds
// its generation outdated and leaves the second set up until 5 s.
void DisplayIdentifyOverlay::dismissIfCurrent(uint64_t generation) {
    if (model_.isCurrent(generation)) dismissAll();
}

}  // namespace velkora
