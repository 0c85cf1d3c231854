#pragma once
// The "Updates" section's command: "Check for Updates…", enabled only while the updater says a check can
// start, or the caption "Updater unavailable" for a page built without an update controller.
#include <QWidget>
#include <memory>

#include "shell/SoftwareUpdate.h"

class QPushButton;

namespace velkora {

class CheckForUpdatesView final : public QWidget {
public:
    // `controller` may be null.
    explicit CheckForUpdatesView(const UpdateController* controller, QWidget* parent = nullptr);
    ~CheckForUpdatesView() override;
    QPushButton* button() const { return button_; }

private:
    std::unique_ptr<CheckForUpdatesViewModel> model_;
    std::shared_ptr<SoftwareUpdater> updater_;
    QPushButton* button_ = nullptr;
};

}  // namespace velkora
