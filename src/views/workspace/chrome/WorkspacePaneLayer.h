#pragma once
// One pane of the chrome: an element that stands for the whole pane (its title followed by "pane", the
// focused pane selected) and, centred in it, what the pane says about its window: the Mission Control
// notice (or its folded status), the emptied pane's box with "Choose Window" and "Remove Pane", or the
// status message with the buttons that can bring the window back. Nothing else here takes a click.
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace velkora {

class WorkspaceChromeSource;
struct WorkspaceTile;

class WorkspacePaneLayer final : public QWidget {
public:
    // Takes `widget` off the screen and out of its parent now and deletes it once the event loop runs:
    // a view made anew may be the one whose button is being pressed.
    static void retire(QWidget* widget);

    WorkspacePaneLayer(QWidget* parent, std::shared_ptr<WorkspaceChromeSource> model, std::string tileID);

    // Reads the pane again; the status is made anew only when what it shows changed.
    void showTile(const WorkspaceTile& tile, bool focused, bool reduceMotion);
    const std::string& tileID() const { return tileID_; }
    bool focused() const { return focused_; }
    // A float's chrome lies over the pane's top strip: the status steps aside (it would lie under the
    // float's controls), taking no clicks and hidden from a screen reader.
    void setCoveredByFloat(bool covered);
    // The status shown, none while the window shows live (it may be hidden while a float covers the pane).
    QWidget* status() const { return status_; }
    // While the other computer's window overview pauses the pane: what a screen reader hears as the pane's
    // state (empty otherwise), the named action that leads out (none when there is nothing to do), and
    // that action, which reads the model's offer again.
    std::string overviewPauseState() const;
    std::optional<std::string> overviewExitAction() const;
    void runOverviewExit();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeStatus(const WorkspaceTile& tile, bool reduceMotion);
    QWidget* makeMissionControlNotice(bool folded);
    QWidget* makeEmptiedPane(const std::string& message);
    QWidget* makeStatusStack(const std::string& message, bool reduceMotion);
    // "Show This Device's Display Here" for a pane whose window closed, while the sender can add the display.
    QPushButton* makeOwnDisplayButton(QWidget* parent);
    // The actions of a window parked in the other computer's stage strip.
    QWidget* makeStageRow(QWidget* parent);
    // Asks before Stage Manager is turned off on the other computer.
    void confirmStageManagerOff();
    void placeStatus();
    // Opens the window picker to fill this pane.
    void pickReplacementWindow();

    std::shared_ptr<WorkspaceChromeSource> model_;
    std::string tileID_;
    bool focused_ = false;
    bool coveredByFloat_ = false;
    std::string statusKey_;
    QPointer<QWidget> status_;
};

}  // namespace velkora
