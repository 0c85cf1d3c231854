#pragma once
// Two small banners of the workspace that tell what became of a window action asked of the other
// computer. The show banner ("windowShowStatus") says a show request waits for approval and offers to
// cancel it, then shows its outcome until dismissed; with no show request it says that this device's own
// display is being added to the other computer, or why it could not be. The frame banner of one pane ("windowFrameNotice")
// shows a spinner while a fill or restore of the pane's window runs, then the result with a checkmark or
// a warning sign; pressing it puts the result away. Both draw the workspace model's state and redraw on
// its change; their buttons call the model. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QFrame>
#include <QString>

#include "wire/WireEnumerations.h"

class QLabel;
class QPushButton;

namespace velkora {

class WorkspaceStatusSource;

class WorkspaceWindowShowStatus final : public QFrame {
public:
    static constexpr const char* kWaitingText = "Waiting for approval on the other computer\u2026";
    static constexpr const char* kAddingDisplayText = "Adding this device's display to the other computer\u2026";

    WorkspaceWindowShowStatus(QWidget* parent, std::shared_ptr<WorkspaceStatusSource> model);
    ~WorkspaceWindowShowStatus() override;
    // Reads the model again: hidden while nothing waits and nothing is to be told.
    void refresh();
    QLabel* text() const { return text_; }
    // "Cancel" while a request waits, else "Dismiss".
    QPushButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<WorkspaceStatusSource> model_;
    uint64_t observer_ = 0;
    QLabel* text_ = nullptr;
    QPushButton* button_ = nullptr;
};

// A button while it shows a result (pressing it dismisses the result); it takes no press while the
// spinner turns.
class WorkspaceWindowFrameStatus final : public QAbstractButton {
public:
    static constexpr const char* kResizingText = "Resizing the window on the other computer\u2026";
    using ResultText = std::function<std::string(WindowFrameOp, std::optional<WindowFrameResult>)>;

    // The banner of pane `tile`; `resultText` words a result.
    WorkspaceWindowFrameStatus(QWidget* parent, std::shared_ptr<WorkspaceStatusSource> model, std::string tile,
                               ResultText resultText);
    ~WorkspaceWindowFrameStatus() override;
    void refresh();
    enum class Shows { nothing, resizing, succeeded, troubled };
    Shows shows() const { return shows_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    QSize sizeHint() const override;

private:
    std::shared_ptr<WorkspaceStatusSource> model_;
    std::string tile_;
    ResultText resultText_;
    uint64_t observer_ = 0;
    Shows shows_ = Shows::nothing;
    QString text_;
    int spinTimer_ = 0;
    int spinStep_ = 0;
};

}  // namespace velkora
