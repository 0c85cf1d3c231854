#pragma once
// The floating "Window Sharing" panel, shown while the desktop's own chooser asks the owner which windows
// to share with a device: it names the device that asks (the chooser cannot), one line per device, and
// goes once each question was answered, withdrawn or timed out. It stands above the privacy shield's
// covers, where the owner sees it while the shield hides the rest. The chooser is the owner's grant, so
// while the panel is up the devices' presses, moves and confirming keys are held back as for the
// program's own grant panels: a device cannot answer the chooser for the owner.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/Executor.h"

class QLabel;

namespace velkora {

class ArmedGrants;

class WindowSharingNoticePanel {
public:
    // `grants` (the process-wide record unless told) outlives the panel.
    explicit WindowSharingNoticePanel(Executor& main);
    WindowSharingNoticePanel(Executor& main, ArmedGrants& grants);
    ~WindowSharingNoticePanel();
    WindowSharingNoticePanel(const WindowSharingNoticePanel&) = delete;
    WindowSharingNoticePanel& operator=(const WindowSharingNoticePanel&) = delete;

    // Puts a shown panel on screen, off the displays devices are streaming; empty: in front where the
    // window system puts it. Main actor only.
    std::function<void(QWidget&)> place;

    // The chooser is before the owner for the device `deviceID` named `deviceName`, or (`asking` false) no
    // longer. Any thread, even after the panel went (`main` must outlive it); the panel follows on the main
    // actor.
    std::function<void(const std::string& deviceID, const std::string& deviceName, bool asking)> ownerAsked();

    // The panel on screen, if any. Main actor only.
    QWidget* window() const { return window_.data(); }

private:
    struct Alive {};
    void follow(const std::string& deviceID, const std::string& deviceName, bool asking);
    void show();
    void close();

    Executor& main_;
    ArmedGrants& grants_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::map<std::string, std::string> asking_;  // the devices asking now, by ID: each one's name
    QPointer<QWidget> window_;
    QPointer<QLabel> heading_;
};

}  // namespace velkora
