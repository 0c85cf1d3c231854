#pragma once
// The offscreen Qt application that widget tests share, and a bounded spin of its event loop.
// Header-only: only test binaries that link Qt include it.
#include <QApplication>
#include <QThread>
#include <stdlib.h>

namespace velkora::testing {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "velkora-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs the event loop until `done` or about five seconds.
template <class F>
bool spinUntil(F done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

}  // namespace velkora::testing
