/*
 * Builds the settings window at the model's sizes around an empty horizontal splitter and centres
 * it on the primary screen.
 */
#include "views/SettingsWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

namespace velkora {

SettingsWindow::SettingsWindow(std::unique_ptr<SettingsWindowModel> model) : model_(std::move(model)) {
    setWindowTitle(QString::fromStdString(SettingsWindowModel::windowTitle()));
    // Closing only hides the window, so the same object can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(new QSplitter(Qt::Horizontal, this));
    resize(SettingsWindowModel::kContentWidth, SettingsWindowModel::kContentHeight);
    setMinimumSize(SettingsWindowModel::kMinimumWidth, SettingsWindowModel::kMinimumHeight);
    configureToolbar();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Has to follow `resize`, because the offset is half the size set there.
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::configureToolbar() {
    if (!model_->configureToolbar()) return;
    toolbar_ = addToolBar("Settings");
    toolbar_->setMovable(false);
}

}  // namespace velkora
