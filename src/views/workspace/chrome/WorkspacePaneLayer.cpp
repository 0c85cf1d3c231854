/*
 * Draws what a workspace pane says about its window, and answers for the pane to assistive tools.
 * showTile reads the model, condenses what the status would show into a string key, and rebuilds
 * the status widget when that key differs from the last one; an equal key leaves widgets alone, so
 * a button is not replaced under a press. The builders pick one of three forms, and placeStatus
 * then fits and centres the result, on resize as well. Button handlers go back to the shared
 * model, or to free functions given that model, and do not alter the pane's status directly; a
 * changed status appears at the next showTile.
 */
#include "views/workspace/chrome/WorkspacePaneLayer.h"

#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QResizeEvent>

#include <nlohmann/json.hpp>

#include "views/workspace/chrome/ChromeGeometry.h"
#include "views/workspace/chrome/MissionControlPause.h"
#include "views/workspace/chrome/PaneStatusText.h"
#include "workspace/client/faces/WorkspaceChromeSource.h"

namespace velkora {

namespace {

// The capsule style's 22px corner radius is half of this height, which gives a button of minimum
// height fully round ends. Change the two together.
constexpr int kMinButtonHeight = 44;

// The pane as one element: its name, selected while it has the focus; while the other computer's window
// overview pauses it, that as its value and the way out as a named action.
class PaneLayerAccessible final : public QAccessibleWidget {
public:
    explicit PaneLayerAccessible(WorkspacePaneLayer* pane) : QAccessibleWidget(pane, QAccessible::Pane) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Both flags are computed on each query from the pane's current focus flag, so the pane
        // has to store a new focus before it announces the change.
        s.selectable = true;
        s.selected = pane()->focused();
        return s;
    }
    QString text(QAccessible::Text kind) const override {
        // Answers for the value in every case: a pane that is not paused gives an empty string
        // here, and the base class is not asked.
        if (kind == QAccessible::Value) return QString::fromStdString(pane()->overviewPauseState());
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (auto exit = pane()->overviewExitAction()) names << QString::fromStdString(*exit);
        return names;
    }
    // The offered action is looked up again at the moment of the call. If the offer has changed
    // since the names were listed, the old name no longer matches and goes to the base class, so a
    // stale name cannot run a different action.
    void doAction(const QString& name) override {
        if (auto exit = pane()->overviewExitAction(); exit && name == QString::fromStdString(*exit)) pane()->runOverviewExit();
        else QAccessibleWidget::doAction(name);
    }

private:
    // The cast holds because the factory below creates this interface for nothing but a
    // WorkspacePaneLayer.
    WorkspacePaneLayer* pane() const { return static_cast<WorkspacePaneLayer*>(widget()); }
};

// The pane class has no Q_OBJECT macro, so Qt knows it by its base's name, "QWidget", and this
// factory is asked about plain widgets too. The dynamic_cast picks out the panes; for anything
// else the null result lets Qt go on to its other factories. Adding Q_OBJECT to the pane would
// change the name and make this test fail.
QAccessibleInterface* paneLayerAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QWidget") && object && object->isWidgetType())
        if (auto* pane = dynamic_cast<WorkspacePaneLayer*>(object)) return new PaneLayerAccessible(pane);
    return nullptr;
}

// Peer text on a button: an ampersand stays an ampersand.
QString buttonText(const std::string& text) { return QString::fromStdString(text).replace('&', "&&"); }

// The notice's text as it fits `room` points: a single line when it fits, else broken between words onto as
// many lines as it takes (a button does not wrap its text, and a centred line wider than the pane is cut at
// both ends).
void fitNoticeText(QPushButton& notice, int room) {
    // Starts from the accessible name, not from the button's text, because an earlier call may
    // have put line breaks into the text. The accessible name keeps the whole message, so a pane
    // that grows wider gets its single line back.
    const QString full = buttonText(notice.accessibleName().toStdString());
    notice.setText(full);
    if (notice.sizeHint().width() <= room) return;
    const QFontMetrics metrics(notice.font());
    // What the button adds around its text (padding, icon) is its size hint less the bare text
    // width. With a room of 300, a hint of 424 and text 400 wide, the button adds 24 and leaves
    // 276 for each line.
    const int line = room - (notice.sizeHint().width() - metrics.horizontalAdvance(full));
    // With no space left for text the message stays on one line, and placeStatus bounds the width
    // of the whole status.
    if (line <= 0) return;
    QStringList lines;
    QString current;
    for (const QString& word : full.split(' ', Qt::SkipEmptyParts)) {
        const QString longer = current.isEmpty() ? word : current + ' ' + word;
        // Fills each line greedily and breaks before the word that would overflow. The check for
        // an empty line lets a single word wider than the line stand alone, instead of producing
        // an empty line before it.
        if (!current.isEmpty() && metrics.horizontalAdvance(longer) > line) {
            lines << current;
            current = word;
        } else {
            current = longer;
        }
    }
    if (!current.isEmpty()) lines << current;
    notice.setText(lines.join('\n'));
}

QString fillCss() {
    const QColor fill = chromeFill();
    return QString("rgba(%1, %2, %3, %4)").arg(fill.red()).arg(fill.green()).arg(fill.blue()).arg(fill.alphaF());
}

QPushButton* capsuleButton(QWidget* parent, const QString& text, const char* name, const char* icon, bool light) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // The caller passes text that is already escaped for a button, so the doubled ampersands are
    // undone for the screen reader: "A && B" on the button is read as "A & B".
    button->setAccessibleName(QString(text).replace("&&", "&"));
    button->setProperty("iconName", icon);
    button->setIcon(QIcon::fromTheme(icon));
    button->setMinimumHeight(kMinButtonHeight);
    button->setStyleSheet(QString("QPushButton { color: %1; background: %2; border-radius: 22px; padding: 8px 12px; font-weight: 600; }")
                              .arg(light ? "black" : "white", light ? "white" : fillCss()));
    return button;
}

QLabel* plainLabel(QWidget* parent, const std::string& text, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The label would otherwise guess the format, and a message that looks like markup would be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: white;");
    return label;
}

// A line under the stage actions: caption size, white at 85 %, semibold for a heading.
QLabel* stageNote(QWidget* parent, const QString& text, const char* name, bool heading) {
    auto* note = new QLabel(parent);
    note->setObjectName(name);
    note->setTextFormat(Qt::PlainText);
    note->setText(text);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    QFont font = note->font();
    // Scales the label's own font, so the note follows the application's font size: 10 points
    // become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(heading ? QFont::DemiBold : QFont::Normal);
    note->setFont(font);
    note->setStyleSheet("color: rgba(255, 255, 255, 85%);");
    return note;
}

// What the stage actions leave unsaid: that turning Stage Manager off needs setting up first, why the
// window could not join the stage, and what to do on the other computer about either.
void addStageManagerNotes(QWidget* parent, QVBoxLayout* rows, const WorkspaceChromeSource& model, const std::string& tile) {
    const auto& remote = model.remote();
    // No remote state and a remote state without a control value both become an empty string, so
    // the tests below need no further null checks.
    const std::string control = remote ? remote->stageManagerControl.value_or("") : std::string();
    if (control == "setup") {
        auto* heading = new QWidget(parent);
        heading->setObjectName("paneStageManagerSetup");
        auto* line = new QHBoxLayout(heading);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        auto* symbol = new QLabel(heading);
        symbol->setProperty("iconName", "preferences-system");
        symbol->setPixmap(QIcon::fromTheme("preferences-system").pixmap(14, 14));
        line->addWidget(symbol);
        line->addWidget(stageNote(heading, QStringLiteral("Turn Off Stage Manager: Setup Required"), "paneStageManagerSetupLabel", true));
        rows->addWidget(heading, 0, Qt::AlignHCenter);
    }
    // The failure and the help text each depend on their own optional value and may appear without
    // the setup heading. The order of these blocks is the order of the lines on screen.
    if (const auto failure = model.stageAddFailureMessage(tile))
        rows->addWidget(stageNote(parent, QString::fromStdString(*failure), "paneStageAddFailure", false));
    if (const auto help = stageManagerHelpText(control))
        rows->addWidget(stageNote(parent, QString::fromStdString(*help), "paneStageManagerHelp", false));
}

const char* statusIcon(RemoteTileStatus status, bool reduceMotion) {
    // Returns an empty string, not null, when there is no icon: the caller reads the first
    // character to decide whether to set one.
    if (status != RemoteTileStatus::waiting && status != RemoteTileStatus::retrying) return "";
    return reduceMotion ? "appointment-soon" : "process-working";
}

}  // namespace

WorkspacePaneLayer::WorkspacePaneLayer(QWidget* parent, std::shared_ptr<WorkspaceChromeSource> model, std::string tileID)
    : QWidget(parent), model_(std::move(model)), tileID_(std::move(tileID)) {
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first pane and not again for each later one.
    static const bool installed = [] {
        QAccessible::installFactory(paneLayerAccessible);
        return true;
    }();
    (void)installed;
    setObjectName("workspacePane");
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    // A child added to a parent that is already visible stays hidden until it is shown.
    show();
}

void WorkspacePaneLayer::showTile(const WorkspaceTile& tile, bool focused, bool reduceMotion) {
    const QString name = QString::fromStdString(paneAccessibleName(*model_, tile, tileID_));
    if (accessibleName() != name) setAccessibleName(name);
    if (focused_ != focused) {
        // Stored before the event goes out, because a listener may answer it by asking for the
        // state. The event says only that the selected flag changed; the new value comes from
        // focused().
        focused_ = focused;
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    // What the status shows, so that an unchanged status keeps its widgets.
    const auto message = paneStatusMessage(*model_, tileID_, tile);
    const auto entry = model_->remoteTile(tileID_);
    const auto pause = model_->missionControlPauseState(tileID_);
    // The key is tested in the same order as makeStatus chooses its widget: overview pause,
    // emptied pane, then ordinary status. It stays empty when there is neither a pause nor a
    // message. Keep both orders in step, or a change in one form could go unnoticed while another
    // is on screen.
    std::string key;
    // The key ends in the form of the notice, c for compact and w for wide, and resizeEvent reads
    // that last character. With a pause value of 1, an action value of 2 and a wide pane it is
    // "mc12w".
    if (pause != WorkspaceChromeSource::MissionControlPause::notPaused)
        key = "mc" + std::to_string(int(pause)) + std::to_string(int(model_->missionControlAction())) +
              (missionControlNoticeCompact(width()) ? "c" : "w");
    else if (message && tile.emptied && !tile.source)
        // Its box shows the message and buttons that hang on nothing else: news of the tile's capture on the
        // other computer, which keeps coming after the window closed, leaves it, and a press on it.
        key = "emptied|" + *message + (model_->canShowOwnDisplay() ? "|d" : "");
    else if (message) {
        // An entry with status value 3, in the stage strip and with reduced motion, adds "3sr"
        // after the message; a tile without an entry adds "-".
        key = "status|" + *message + "|" +
              (entry ? std::to_string(int(entry->status)) + (entry->inStageStrip ? "s" : "") : "-") + (reduceMotion ? "r" : "");
        // What the status's buttons depend on.
        const auto& remote = model_->remote();
        // These values decide which buttons makeStatusStack and makeStageRow create, and what they
        // say. A new condition tested there belongs in the key as well, since a change in a value
        // left out does not by itself cause a rebuild.
        key += std::string("|") + (model_->sessionInputAllowed() ? "i" : "") + std::to_string(int(model_->sessionControlState())) +
               model_->showOnSenderTitle(tileID_).value_or("") +
               (remote ? std::string(remote->stageAddAvailable ? "a" : "") + (remote->missionControlOpen ? "m" : "") +
                             remote->stageManagerControl.value_or("")
                       : std::string()) +
               "|" + model_->stageAddFailureMessage(tileID_).value_or("");
    }
    if (key == statusKey_) return;
    statusKey_ = key;
    // The old widget is only scheduled for deletion, so this is fine even when showTile runs from
    // a press on one of its buttons. The pointer is replaced on the next line and does not go on
    // naming the retired widget.
    retire(status_);
    status_ = key.empty() ? nullptr : makeStatus(tile, reduceMotion);
    // A new child of a visible pane needs an explicit show. Taking the flag into account keeps a
    // status that is rebuilt under a float hidden until the float leaves.
    if (status_) status_->setVisible(!coveredByFloat_);
    placeStatus();
}

void WorkspacePaneLayer::setCoveredByFloat(bool covered) {
    // The flag is kept even when there is no status, so that one built later starts with the right
    // visibility.
    if (covered == coveredByFloat_) return;
    coveredByFloat_ = covered;
    if (status_) status_->setVisible(!covered);
}

// Called for a non-empty key only. Without a pause that means showTile has found a message, which
// is why the message is dereferenced below without a check.
QWidget* WorkspacePaneLayer::makeStatus(const WorkspaceTile& tile, bool reduceMotion) {
    const auto pause = model_->missionControlPauseState(tileID_);
    if (pause != WorkspaceChromeSource::MissionControlPause::notPaused)
        return makeMissionControlNotice(pause == WorkspaceChromeSource::MissionControlPause::folded);
    const auto message = paneStatusMessage(*model_, tileID_, tile);
    if (!tile.source && tile.emptied) return makeEmptiedPane(*message);
    return makeStatusStack(*message, reduceMotion);
}

QWidget* WorkspacePaneLayer::makeStatusStack(const std::string& message, bool reduceMotion) {
    auto* stack = new QWidget(this);
    stack->setObjectName("paneStatus");
    auto* rows = new QVBoxLayout(stack);
    rows->setSpacing(8);
    rows->setContentsMargins(0, 0, 0, 0);
    const auto entry = model_->remoteTile(tileID_);
    const char* icon = entry ? statusIcon(entry->status, reduceMotion) : "";
    auto* notice = new QPushButton(buttonText(message), stack);
    notice->setObjectName("paneStatusNotice");
    notice->setAccessibleName(QString::fromStdString(message));
    notice->setProperty("iconName", icon);
    if (*icon) notice->setIcon(QIcon::fromTheme(icon));
    notice->setStyleSheet(QString("QPushButton { color: white; background: %1; border-radius: 10px; padding: 8px 12px; }").arg(fillCss()));
    // The message is itself a button: pressing it opens the window picker, whichever status it
    // reports.
    QObject::connect(notice, &QPushButton::clicked, this, [this] { pickReplacementWindow(); });
    rows->addWidget(notice, 0, Qt::AlignHCenter);
    // Retry is offered while an attempt is still being repeated too, not just after it has failed.
    if (entry && (entry->status == RemoteTileStatus::failed || entry->status == RemoteTileStatus::retrying)) {
        auto* retry = capsuleButton(stack, "Retry", "paneRetry", "view-refresh", false);
        QObject::connect(retry, &QPushButton::clicked, this, [this] {
            model_->sendToSender(nlohmann::ordered_json{{"type", "workspaceRetry"}, {"tile", tileID_}});
        });
        rows->addWidget(retry, 0, Qt::AlignHCenter);
    }
    // Without an entry there is just the message. Everything below reads the entry and relies on
    // this return.
    if (!entry) return stack;
    const auto& remote = model_->remote();
    // A paused window goes one of two ways: outside the stage strip it gets the single show button
    // here, inside it the stage row further down. Both use the object name "showOnMac", and since
    // the two conditions exclude each other a status holds at most one such button.
    const bool paused = entry->status == RemoteTileStatus::paused;
    // The window is off the other computer's screen: it can be brought back there.
    if (entry->status == RemoteTileStatus::offscreen || (paused && !entry->inStageStrip))
        if (auto title = model_->showOnSenderTitle(tileID_)) {
            auto* show = capsuleButton(stack, buttonText(*title), "showOnMac", "window-new", false);
            QObject::connect(show, &QPushButton::clicked, this, [this] { model_->showTileWindowOnSender(tileID_); });
            rows->addWidget(show, 0, Qt::AlignHCenter);
        }
    // The window closed there: its app can be opened again (no app brings back a window its owner stopped
    // sharing).
    const auto& tiles = model_->layout().tiles;
    const auto tile = tiles.find(tileID_);
    // A tile that is gone from the layout, has no source or has no bundle gives an empty string,
    // which suppresses the open button below.
    const std::string bundle = tile != tiles.end() && tile->second.source ? tile->second.source->bundleID.value_or("") : std::string();
    if (entry->status == RemoteTileStatus::closed && !entry->noLongerShared && model_->sessionInputAllowed() && !bundle.empty()) {
        auto* open = capsuleButton(stack, "Open on the Other Computer", "paneOpenOnMac", "window-new", false);
        // The bundle is captured by value, since the local string is gone by the time the button
        // is pressed.
        QObject::connect(open, &QPushButton::clicked, this, [this, bundle] { model_->launchApp(bundle, false); });
        rows->addWidget(open, 0, Qt::AlignHCenter);
    }
    // A window parked in the stage strip there: the stage's own actions.
    if (paused && entry->inStageStrip && model_->sessionInputAllowed() && !(remote && remote->missionControlOpen)) {
        // Reached only with input allowed and the other computer's overview not open; with no
        // remote state the overview counts as not open.
        rows->addWidget(makeStageRow(stack), 0, Qt::AlignHCenter);
        addStageManagerNotes(stack, rows, *model_, tileID_);
    }
    return stack;
}

QWidget* WorkspacePaneLayer::makeStageRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("paneStageActions");
    auto* buttons = new QHBoxLayout(row);
    buttons->setSpacing(8);
    buttons->setContentsMargins(0, 0, 0, 0);
    const auto& remote = model_->remote();
    if (remote && remote->stageAddAvailable) {
        auto* add = capsuleButton(row, "Add to Current Stage", "addToCurrentStage", "list-add", true);
        QObject::connect(add, &QPushButton::clicked, this, [this] { model_->addToStage(tileID_); });
        buttons->addWidget(add);
    }
    auto* show = capsuleButton(row, "Show on the Other Computer", "showOnMac", "window-new", false);
    QObject::connect(show, &QPushButton::clicked, this, [this] { model_->showTileWindowOnSender(tileID_); });
    buttons->addWidget(show);
    // An unset control value equals neither word, so the button is left out. For "setup" there is
    // no button either; addStageManagerNotes puts a heading below the row instead.
    if (remote && (remote->stageManagerControl == "ready" || remote->stageManagerControl == "failed")) {
        const SessionInputWireState state = model_->sessionControlState();
        const bool allowed = state == SessionInputWireState::allowed;
        const QString text = allowed ? QStringLiteral("Turn Off Stage Manager")
                             : state == SessionInputWireState::requesting
                                 ? QStringLiteral("Awaiting Approval on the Other Computer\u2026")
                                 : QStringLiteral("Request Control to Turn Off Stage Manager");
        auto* off = capsuleButton(row, text, "paneStageManagerOff", allowed ? "list-remove" : "dialog-password", false);
        // While a request is pending, or requests are disabled, the button stays visible but
        // cannot be pressed. In the disabled case it still carries the request wording.
        off->setEnabled(state != SessionInputWireState::requesting && state != SessionInputWireState::requestsDisabled);
        // The press acts on the control state from when the row was built, matching the text on
        // the button. That state is part of the status key, so a change makes a new row at the
        // next showTile.
        QObject::connect(off, &QPushButton::clicked, this, [this, allowed] {
            if (!allowed) return model_->requestInputControl();
            confirmStageManagerOff();
        });
        buttons->addWidget(off);
    }
    return row;
}

void WorkspacePaneLayer::confirmStageManagerOff() {
    // The box belongs to the window rather than to the pane, so rebuilding the status does not
    // take it away. It opens without blocking and deletes itself on closing.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Turn off Stage Manager on the other computer?"),
                                QStringLiteral("Windows in its side strip then show live here. Velkora turns Stage Manager "
                                               "back on when Window mode ends."),
                                QMessageBox::NoButton, window());
    box->setObjectName("stageManagerOffConfirmation");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* turnOff = box->addButton(QStringLiteral("Turn Off"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, this, [this, turnOff](QAbstractButton* pressed) {
        // Control may have been withdrawn while the question was open, so permission is checked
        // again before anything is sent. With the pane as context, the connection ends if the pane
        // is destroyed first.
        if (pressed == turnOff && model_->sessionInputAllowed()) model_->sendToSender(WorkspaceSenderActions::stageManagerMessage(false));
    });
    box->open();
}

QWidget* WorkspacePaneLayer::makeEmptiedPane(const std::string& message) {
    auto* box = new QWidget(this);
    box->setObjectName("emptiedPane");
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector limits the background to the box itself; without it the rule would also reach
    // the labels and buttons inside.
    box->setStyleSheet(QString("#emptiedPane { background: %1; border-radius: 12px; }").arg(fillCss()));
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(10);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->addWidget(plainLabel(box, message, "emptiedPaneMessage"));
    // placeStatus finds this layout by its object name and turns it into a column on a narrow
    // pane, hence a QBoxLayout with a changeable direction.
    auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    buttons->setObjectName("emptiedPaneButtons");
    buttons->setSpacing(8);
    auto* choose = capsuleButton(box, "Choose Window", "emptiedPaneChooseWindow", "window-new", true);
    auto* remove = capsuleButton(box, "Remove Pane", "emptiedPaneRemove", "list-remove", false);
    QObject::connect(choose, &QPushButton::clicked, this, [this] { pickReplacementWindow(); });
    // Holds its own copies of the model and the tile id, so the call does not depend on members of
    // a pane that may go away once its tile is removed.
    QObject::connect(remove, &QPushButton::clicked, this, [model = model_, tile = tileID_] { model->removeTile(tile); });
    buttons->addWidget(choose);
    buttons->addWidget(remove);
    rows->addLayout(buttons);
    if (auto* own = makeOwnDisplayButton(box)) rows->addWidget(own, 0, Qt::AlignHCenter);
    return box;
}

// Returns null when the display cannot be offered, and the caller then adds no row. The same
// condition puts "|d" into the emptied pane's key, so the button comes and goes with it.
QPushButton* WorkspacePaneLayer::makeOwnDisplayButton(QWidget* parent) {
    if (!model_->canShowOwnDisplay()) return nullptr;
    auto* own = capsuleButton(parent, "Show This Device's Display Here", "paneShowOwnDisplay", "video-display", false);
    own->setToolTip(QStringLiteral("Adds a display for this device to the other computer's desktop and shows it in this pane."));
    QObject::connect(own, &QPushButton::clicked, this, [model = model_, tile = tileID_] { model->showOwnDisplayIn(tile); });
    return own;
}

QWidget* WorkspacePaneLayer::makeMissionControlNotice(bool folded) {
    if (folded) {
        auto* status = new QPushButton(QString::fromStdString(missionControlFoldedText()), this);
        status->setObjectName("missionControlStatus");
        // The button shows the short folded text, while a screen reader still hears the full
        // reason for the pause.
        status->setAccessibleName(QString::fromStdString(missionControlPauseText()));
        status->setAccessibleDescription("Shows the notice again.");
        status->setProperty("iconName", "media-playback-pause");
        status->setIcon(QIcon::fromTheme("media-playback-pause"));
        status->setStyleSheet(QString("QPushButton { color: rgba(255, 255, 255, 90%); background: %1; border-radius: 12px; padding: 6px 10px; font-weight: 600; }")
                                  .arg(fillCss()));
        QObject::connect(status, &QPushButton::clicked, this, [model = model_, tile = tileID_] { model->unfoldMissionControlNotice(tile); });
        return status;
    }
    // Uses the same width test as the status key, so the form built here agrees with the last
    // character of the key.
    const bool compact = missionControlNoticeCompact(width());
    auto* box = new QWidget(this);
    box->setObjectName("missionControlNotice");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("#missionControlNotice { background: rgba(20, 20, 20, 90%); border: 1px solid rgba(255, 255, 255, 22%); border-radius: 14px; }");
    box->setMaximumWidth(int(missionControlNoticeMaxWidth(width())));
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(compact ? 6 : 8);
    if (compact) rows->setContentsMargins(12, 9, 12, 9);
    else rows->setContentsMargins(14, 11, 14, 11);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    // The stretch gives the title all the spare width and keeps the hide button at the right edge,
    // at the top even when the title wraps.
    header->addWidget(plainLabel(box, missionControlPauseText(), "missionControlNoticeTitle"), 1);
    auto* hide = new QPushButton(box);
    hide->setObjectName("missionControlNoticeHide");
    hide->setAccessibleName("Hide Notice");
    hide->setAccessibleDescription(QString::fromStdString(missionControlHideHint()));
    hide->setProperty("iconName", "window-close");
    hide->setIcon(QIcon::fromTheme("window-close"));
    hide->setFixedSize(34, 34);
    QObject::connect(hide, &QPushButton::clicked, this, [model = model_, tile = tileID_] { model->foldMissionControlNotice(tile); });
    header->addWidget(hide, 0, Qt::AlignTop);
    rows->addLayout(header);
    using Offer = WorkspaceChromeSource::MissionControlOffer;
    const Offer offer = model_->missionControlAction();
    if (offer == Offer::pressEsc) rows->addWidget(plainLabel(box, missionControlPressEscText(), "missionControlPressEsc"));
    // An offer without a button text leaves the notice with no action button. While approval is
    // awaited the button is there but disabled.
    if (const auto text = missionControlNoticeButtonText(offer)) {
        auto* action = capsuleButton(box, QString::fromStdString(*text), "exitMissionControl",
                                     offer == Offer::exit ? "window-close" : "input-mouse", true);
        action->setEnabled(offer != Offer::awaitingApproval);
        // What the press does is decided by the offer at that moment.
        QObject::connect(action, &QPushButton::clicked, this, [model = model_] { runMissionControlOffer(*model); });
        rows->addWidget(action, 0, Qt::AlignHCenter);
    }
    return box;
}

std::string WorkspacePaneLayer::overviewPauseState() const {
    return model_->isPausedForMissionControl(tileID_) ? missionControlPauseText() : std::string();
}

std::optional<std::string> WorkspacePaneLayer::overviewExitAction() const {
    if (!model_->isPausedForMissionControl(tileID_)) return std::nullopt;
    return missionControlAccessibleAction(model_->missionControlAction());
}

void WorkspacePaneLayer::runOverviewExit() { runMissionControlOffer(*model_); }

void WorkspacePaneLayer::retire(QWidget* widget) {
    // Null is accepted because a pane that shows live has no status to take away. Once out of its
    // parent, the widget is no longer deleted along with the pane, so deleteLater is what frees
    // it.
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void WorkspacePaneLayer::pickReplacementWindow() {
    model_->cancelAppOpening();
    // The tile to fill is set before the overview opens, so whatever reads the model on opening
    // already finds the target.
    model_->setReplacingTile(tileID_);
    model_->setOverviewOpen(true);
    model_->refreshCatalog();
}

// Crossing the compact width in either direction overwrites the key with "stale", which matches no
// key showTile builds, so its next call makes the notice anew. Until then the old notice stays and
// is only placed again. The prefix test also ensures the key is not empty before its last
// character is read.
void WorkspacePaneLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A notice changes its form with the pane's width.
    if (statusKey_.rfind("mc", 0) == 0 && statusKey_.back() != (missionControlNoticeCompact(width()) ? 'c' : 'w')) statusKey_ = "stale";
    placeStatus();
}

void WorkspacePaneLayer::placeStatus() {
    if (!status_) return;
    // The emptied pane's buttons stand side by side where they fit, one above the other where not.
    if (auto* buttons = status_->findChild<QBoxLayout*>("emptiedPaneButtons")) {
        // Starts with the one gap between the two buttons. A third button would need another gap
        // counted, and an item that is not a widget, such as a stretch, would give a null pointer
        // in the loop.
        int across = buttons->spacing();
        for (int i = 0; i < buttons->count(); ++i) across += buttons->itemAt(i)->widget()->sizeHint().width();
        // Takes off 8 on each side of the pane and the box's side margins of 14 each. A pane 400
        // wide leaves 356, so buttons of 150 and 140 with a gap of 8 (298) stand side by side; at
        // 320 wide, 276 remain and they are stacked.
        const int room = width() - 16 - 28;
        buttons->setDirection(across <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        status_->layout()->activate();
    }
    if (auto* notice = status_->findChild<QPushButton*>("paneStatusNotice")) {
        fitNoticeText(*notice, width() - 16);
        // Laying out again now makes the size hint read below include the new line breaks. The
        // folded notice has no layout, so layout() is used only inside the branches whose status
        // has one.
        status_->layout()->activate();
    }
    // Caps the status at the pane less 16 each way, and at zero for a pane smaller than that. In a
    // pane of 300 by 200, a hint of 240 by 60 is placed at 30, 70; a hint 500 wide is cut to 284
    // and starts at 8.
    const QSize wanted = status_->sizeHint().boundedTo(QSize(std::max(0, width() - 16), std::max(0, height() - 16)));
    status_->setGeometry((width() - wanted.width()) / 2, (height() - wanted.height()) / 2, wanted.width(), wanted.height());
}

}  // namespace velkora
