#include "views/qt/ScreenScales.h"

#include <QGuiApplication>
#include <QScreen>

namespace velkora {

std::shared_ptr<ScreenScales> ScreenScales::followApplicationScreens() {
    auto scales = std::make_shared<ScreenScales>();
    std::weak_ptr<ScreenScales> weak = scales;
    auto reread = [weak] {
        if (auto alive = weak.lock()) alive->readScreens();
    };
    auto follow = [reread](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, qApp, reread);
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, qApp, reread);
        QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, qApp, reread);
    };
    for (QScreen* screen : QGuiApplication::screens()) follow(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, [follow, reread](QScreen* screen) {
        follow(screen);
        reread();
    });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, qApp, reread);
    // A screen that goes is still listed while the signal runs; it is read again once it is gone.
    QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp, reread, Qt::QueuedConnection);
    scales->readScreens();
    return scales;
}

void ScreenScales::readScreens() {
    std::map<std::string, double> ratios;
    for (const QScreen* screen : QGuiApplication::screens())
        ratios[screen->name().toStdString()] = screen->devicePixelRatio();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double primaryRatio = primary && primary->devicePixelRatio() > 0 ? primary->devicePixelRatio() : 1.0;
    std::lock_guard guard(lock_);
    ratios_ = std::move(ratios);
    primary_ = primaryRatio;
}

double ScreenScales::primaryRatio() const {
    std::lock_guard guard(lock_);
    return primary_;
}

double ScreenScales::ratioOf(const std::string& name) const {
    std::lock_guard guard(lock_);
    auto found = ratios_.find(name);
    return found != ratios_.end() && found->second > 0 ? found->second : 1.0;
}

}  // namespace velkora
