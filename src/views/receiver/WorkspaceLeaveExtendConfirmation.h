#pragma once
// The question asked before an action takes an extending session into Window view, which ends the
// extended display: "Switch to Window View?" stands exactly while the workspace model holds a request to
// leave Extend. "Switch to Window View" runs the request, "Stay in Extend" (or Escape, or closing the
// question) drops it. The question is window-modal to the receiver window and does not block the loop.
// Main thread only.
#include <memory>

#include <QPointer>

class QMessageBox;
class QPushButton;
class QWidget;

namespace velkora {

class LeaveExtendSource;

class WorkspaceLeaveExtendConfirmation final {
public:
    static constexpr const char* kTitle = "Switch to Window View?";
    static constexpr const char* kSwitch = "Switch to Window View";
    static constexpr const char* kStay = "Stay in Extend";

    // `host` is the widget whose window the question belongs to.
    WorkspaceLeaveExtendConfirmation(QWidget* host, std::shared_ptr<LeaveExtendSource> model);
    ~WorkspaceLeaveExtendConfirmation();
    WorkspaceLeaveExtendConfirmation(const WorkspaceLeaveExtendConfirmation&) = delete;
    WorkspaceLeaveExtendConfirmation& operator=(const WorkspaceLeaveExtendConfirmation&) = delete;

    // Shows or takes away the question as the model says.
    void refresh();
    // The question while it stands; none otherwise.
    QMessageBox* alert() const;

private:
    void answered(bool switchView);

    QWidget* host_;
    std::shared_ptr<LeaveExtendSource> model_;
    uint64_t observer_ = 0;
    QPointer<QMessageBox> alert_;
    QPointer<QPushButton> switch_;
};

}  // namespace velkora
