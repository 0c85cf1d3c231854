#pragma once
// The offscreen Qt application these tests share, an event-loop spinner and the PNG output folder.
#include <QApplication>
#include <QImage>
#include <QThread>
#include <QWidget>
#include <filesystem>

#include "support/QtTestApplication.h"
#include <string>

namespace velkora::testing {

inline void spin() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Writes `image` as SHELLVIEWS_PNG_DIR/<name>.png and returns whether it was written.
inline bool savePng(const QImage& image, const std::string& name) {
    std::filesystem::create_directories(SHELLVIEWS_PNG_DIR);
    return image.save(QString::fromStdString(std::string(SHELLVIEWS_PNG_DIR) + "/" + name + ".png"));
}

}  // namespace velkora::testing
