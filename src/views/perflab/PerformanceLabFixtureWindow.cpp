#include "views/perflab/PerformanceLabFixtureWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "foundation/Log.h"
#include "views/perflab/PerformanceLabFixtureView.h"

namespace velkora {

PerformanceLabFixtureWindow& PerformanceLabFixtureWindow::shared() {
    static PerformanceLabFixtureWindow window;
    return window;
}

void PerformanceLabFixtureWindow::open(const PerformanceLabWorkload& workload, QScreen* screen) {
    close();
    auto* view = new PerformanceLabFixtureView(workload);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(QStringLiteral("Performance Lab Fixture"));
    if (!screen) screen = QGuiApplication::primaryScreen();
    QSize size(kWidth, kHeight);
    if (screen) {
        view->setScreen(screen);
        // On a smaller screen it fits the screen, so its strip is not cut off at the top.
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(area.size());
        view->resize(size);
        view->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        view->resize(size);
    }
    view_ = view;
    view->show();
    view->raise();
    view->activateWindow();
    log("performance lab: fixture opened for " + workload.signature());
}

void PerformanceLabFixtureWindow::close() {
    if (!view_) return;
    PerformanceLabFixtureView* view = view_;
    view_ = nullptr;
    view->close();  // deletes it
}

bool PerformanceLabFixtureWindow::isOpenAndVisible() const { return view_ && view_->isVisible(); }

void PerformanceLabFixtureWindow::startMeasuring() {
    if (view_) view_->startMeasuring(diagnosticsNowMs());
}

std::optional<PerformanceLabFixtureRecord> PerformanceLabFixtureWindow::stopMeasuring() {
    if (!view_) return std::nullopt;
    return view_->stopMeasuring(diagnosticsNowMs());
}

}  // namespace velkora
