#pragma once
// The window picker over the workspace layer, shown while the model's picker is open: a person fills the
// pane it was opened for (or adds panes) with one of the other computer's windows, switches to Mirror or
// Extend, opens one of its apps that shows no window here, through a confirmation, a progress box while
// the model opens it, and the outcome dialogs (which of several new windows, or why it failed), or opens
// an app alone, full screen here (from its window's card or its confirmation). It holds
// only the search text and the app awaiting confirmation; everything else it reads from the model, and
// every action is a call on the model or on the two callbacks it is given. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "workspace/client/faces/WindowPickerSource.h"
#include "workspace/client/catalog/WorkspacePickerSearch.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velkora {

class FlowLayout;
class PickerDragSource;
class WorkspacePresetsView;

// An app's icon as the other computer sent it, or, without one, its first letter or digit on a tinted
// rounded square (a generic window symbol when the name has neither); the other computer's file manager
// without one is a white folder on a square shading from light to deep blue.
class WorkspaceAppIcon final : public QWidget {
public:
    WorkspaceAppIcon(QWidget* parent, QImage icon, std::string name, double size, QColor tint, bool fileManager = false);
    // The letter drawn without an icon, and its size in points for an icon `size` points wide.
    static std::optional<QString> letter(const std::string& name);
    static double letterPointSize(double size) { return size >= 24 ? size * 0.45 : size * 0.6; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage icon_;
    std::string name_;
    double size_;
    QColor tint_;
    bool fileManager_;
};

// One of the other computer's windows as a card: its still (or its app's icon), a state badge, its title
// and app; clicking it picks the window, its "Add" button adds it as a new pane.
class OverviewCard final : public QAbstractButton {
public:
    OverviewCard(QWidget* parent, const CatalogWindowItem& window, QImage still, QImage icon, bool current,
                 std::function<void()> onPick, std::function<void()> onAdd);
    QSize sizeHint() const override;
    const CatalogWindowItem& window() const { return window_; }
    bool current() const { return current_; }
    // None without the add action.
    QPushButton* addButton() const { return add_; }
    // What the card is announced as.
    static QString announcement(const CatalogWindowItem& window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CatalogWindowItem window_;
    QImage still_;
    QImage icon_;
    bool current_;
    QPushButton* add_ = nullptr;
};

// One app to open: its icon, name, whether it runs without a window, and "Open…".
class PickerAppRow final : public QAbstractButton {
public:
    PickerAppRow(QWidget* parent, const WorkspacePickerSearch::AppToOpen& app, QImage icon);
    QSize sizeHint() const override;
    const WorkspacePickerSearch::AppToOpen& app() const { return app_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspacePickerSearch::AppToOpen app_;
    WorkspaceAppIcon* icon_;
};

class WindowOverviewView final : public QWidget {
public:
    struct Actions {
        std::function<void()> onMirror;
        std::function<void()> onExtend;
    };
    // `senderName` is the other computer as the person knows it; `sessionConnected` tells whether the
    // stream session is connected now.
    WindowOverviewView(QWidget* parent, std::shared_ptr<WindowPickerSource> model, Actions actions,
                       std::string senderName, std::function<bool()> sessionConnected);
    ~WindowOverviewView() override;

    // Reads the model again and redraws.
    void refresh();

    // What is shown, for the layer and its tests.
    QString title() const;
    QLineEdit* searchField() const { return search_; }
    std::optional<QString> statusLine() const;
    const std::vector<OverviewCard*>& cards() const { return cards_; }
    const std::vector<PickerAppRow*>& appRows() const { return appRows_; }
    QString appsNote() const;
    QString moreNote() const;
    bool windowsHeaderShown() const;
    // The progress box's status and hint lines; none while no opening runs.
    std::optional<std::pair<QString, QString>> progressLines() const;
    QPushButton* progressCancel() const { return progressCancel_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* mirrorButton() const { return mirror_; }
    QPushButton* extendButton() const { return extend_; }
    // Where the sender lists only the windows its owner shares: the line saying so and the button that
    // asks for more; both hidden otherwise.
    QLabel* sharedWindowsNote() const { return sharedNote_; }
    QPushButton* shareMoreButton() const { return shareMore_; }
    // The layout shapes, only in Window view; none otherwise.
    WorkspacePresetsView* presets() const;
    // One button per tile this screen cannot show, in the model's order.
    const std::vector<QPushButton*>& hiddenTileButtons() const { return hiddenButtons_; }
    // The show button under the card of `window`, when one is offered.
    QPushButton* showOnSenderButton(uint32_t window) const;
    // The button under the card of `window` that opens its app alone, full screen here.
    QPushButton* fullScreenButton(uint32_t window) const;
    // A card or app row dragged out of the picker: the picker steps aside (hidden, still open) until the
    // drop, and comes back when nothing was dropped.
    bool steppedAside() const { return aside_; }
    // The dialogs while they are up; none otherwise.
    QMessageBox* confirmation() const { return confirmation_; }
    QMessageBox* windowChoice() const { return choice_; }
    QMessageBox* failureAlert() const { return failure_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool haveControl() const;
    void closePicker();
    // A card clicked: the window is placed as picked (floating when that is the default placement).
    void pickCard(const CatalogWindowItem& window);
    // A card, row or button held down in the picker, whose replacement by a redraw would lose the click.
    QAbstractButton* heldButton() const;
    void rebuildHidden();
    void rebuildList(const WorkspacePickerSearch::Result& result);
    void updateProgress();
    void confirm(const WorkspacePickerSearch::AppToOpen& app);
    void updateChoice();
    // Closes `box` unless it still shows this round's question; true when a new one is to be shown.
    bool needsNewBox(QPointer<QMessageBox>& box, int& round, bool presented);
    void updateFailure();
    // A dialog the person dismissed gives the opening up, unless it moved on meanwhile.
    void dismissed(int round);
    QImage picture(const SharedPicture& picture);

    std::shared_ptr<WindowPickerSource> model_;
    Actions actions_;
    std::string senderName_;
    std::function<bool()> sessionConnected_;
    uint64_t observer_ = 0;
    std::optional<WorkspacePickerSearch::AppToOpen> confirmApp_;
    std::vector<std::string> iconList_;
    bool wasOpen_ = false;
    bool aside_ = false;
    PickerDragSource* dragSource_ = nullptr;

    QLabel* title_ = nullptr;
    QPushButton* done_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* mirror_ = nullptr;
    QPushButton* extend_ = nullptr;
    WorkspacePresetsView* presets_ = nullptr;
    QLabel* hiddenHeader_ = nullptr;
    QScrollArea* hiddenStrip_ = nullptr;
    QHBoxLayout* hiddenRow_ = nullptr;
    std::vector<QPushButton*> hiddenButtons_;
    std::vector<std::pair<std::string, QString>> hiddenShown_;
    QWidget* progress_ = nullptr;
    QLabel* progressStatus_ = nullptr;
    QLabel* progressHint_ = nullptr;
    QPushButton* progressCancel_ = nullptr;
    QLabel* status_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLabel* windowsHeader_ = nullptr;
    QWidget* sharing_ = nullptr;
    QLabel* sharedNote_ = nullptr;
    QPushButton* shareMore_ = nullptr;
    QWidget* grid_ = nullptr;
    FlowLayout* gridLayout_ = nullptr;
    QWidget* appsSection_ = nullptr;
    QVBoxLayout* appsLayout_ = nullptr;
    QLabel* appsNote_ = nullptr;
    QLabel* moreNote_ = nullptr;
    std::vector<OverviewCard*> cards_;
    std::vector<QWidget*> cells_;
    std::map<uint32_t, QPushButton*> showButtons_;
    std::map<uint32_t, QPushButton*> fullScreenButtons_;
    std::vector<PickerAppRow*> appRows_;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> choice_;
    QPointer<QMessageBox> failure_;
    // The button whose release redraws the lists that were kept for it.
    QPointer<QAbstractButton> held_;
    int choiceRound_ = -1;
    int failureRound_ = -1;
    std::map<const WorkspacePicture*, QImage> images_;
};

}  // namespace velkora
