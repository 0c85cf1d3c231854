#include "views/workspace/chrome/WorkspacePaneLayer.h"

#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <nlohmann/json.hpp>

#include "views/workspace/chrome/ChromeGeometry.h"
#include "views/workspace/chrome/PaneStatusText.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

namespace {

constexpr int kMinButtonHeight = 44;

// The pane as one element: its name, selected while it has the focus.
class PaneLayerAccessible final : public QAccessibleWidget {
public:
    explicit PaneLayerAccessible(WorkspacePaneLayer* pane) : QAccessibleWidget(pane, QAccessible::Pane) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<WorkspacePaneLayer*>(widget())->focused();
        return s;
    }
};

QAccessibleInterface* paneLayerAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QWidget") && object && object->isWidgetType())
        if (auto* pane = dynamic_cast<WorkspacePaneLayer*>(object)) return new PaneLayerAccessible(pane);
    return nullptr;
}

// Peer text on a button: an ampersand stays an ampersand.
QString buttonText(const std::string& text) { return QString::fromStdString(text).replace('&', "&&"); }

QString fillCss() {
    const QColor fill = chromeFill();
    return QString("rgba(%1, %2, %3, %4)").arg(fill.red()).arg(fill.green()).arg(fill.blue()).arg(fill.alphaF());
}

QPushButton* capsuleButton(QWidget* parent, const QString& text, const char* name, const char* icon, bool light) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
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
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: white;");
    return label;
}

const char* statusIcon(RemoteTileStatus status, bool reduceMotion) {
    if (status != RemoteTileStatus::waiting && status != RemoteTileStatus::retrying) return "";
    return reduceMotion ? "appointment-soon" : "process-working";
}

}  // namespace

WorkspacePaneLayer::WorkspacePaneLayer(QWidget* parent, std::shared_ptr<WorkspaceModel> model, std::string tileID)
    : QWidget(parent), model_(std::move(model)), tileID_(std::move(tileID)) {
    static const bool installed = [] {
        QAccessible::installFactory(paneLayerAccessible);
        return true;
    }();
    (void)installed;
    setObjectName("workspacePane");
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    show();
}

void WorkspacePaneLayer::showTile(const WorkspaceTile& tile, bool focused, bool reduceMotion) {
    const QString name = QString::fromStdString(paneAccessibleName(*model_, tile, tileID_));
    if (accessibleName() != name) setAccessibleName(name);
    if (focused_ != focused) {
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
    std::string key;
    if (pause != WorkspaceModel::MissionControlPause::notPaused)
        key = "mc" + std::to_string(int(pause)) + std::to_string(int(model_->missionControlAction())) +
              (missionControlNoticeCompact(width()) ? "c" : "w");
    else if (message) key = (tile.emptied && !tile.source ? "emptied|" : "status|") + *message + "|" +
                            (entry ? std::to_string(int(entry->status)) : "-") + (reduceMotion ? "r" : "");
    if (key == statusKey_) return;
    statusKey_ = key;
    retire(status_);
    status_ = key.empty() ? nullptr : makeStatus(tile, reduceMotion);
    if (status_) status_->show();
    placeStatus();
}

QWidget* WorkspacePaneLayer::makeStatus(const WorkspaceTile& tile, bool reduceMotion) {
    const auto pause = model_->missionControlPauseState(tileID_);
    if (pause != WorkspaceModel::MissionControlPause::notPaused)
        return makeMissionControlNotice(pause == WorkspaceModel::MissionControlPause::folded);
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
    QObject::connect(notice, &QPushButton::clicked, this, [this] { pickReplacementWindow(); });
    rows->addWidget(notice, 0, Qt::AlignHCenter);
    if (entry && (entry->status == RemoteTileStatus::failed || entry->status == RemoteTileStatus::retrying)) {
        auto* retry = capsuleButton(stack, "Retry", "paneRetry", "view-refresh", false);
        QObject::connect(retry, &QPushButton::clicked, this, [this] {
            model_->send(nlohmann::ordered_json{{"type", "workspaceRetry"}, {"tile", tileID_}});
        });
        rows->addWidget(retry, 0, Qt::AlignHCenter);
    }
    return stack;
}

QWidget* WorkspacePaneLayer::makeEmptiedPane(const std::string& message) {
    auto* box = new QWidget(this);
    box->setObjectName("emptiedPane");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QString("#emptiedPane { background: %1; border-radius: 12px; }").arg(fillCss()));
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(10);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->addWidget(plainLabel(box, message, "emptiedPaneMessage"));
    auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    buttons->setObjectName("emptiedPaneButtons");
    buttons->setSpacing(8);
    auto* choose = capsuleButton(box, "Choose Window", "emptiedPaneChooseWindow", "window-new", true);
    auto* remove = capsuleButton(box, "Remove Pane", "emptiedPaneRemove", "list-remove", false);
    QObject::connect(choose, &QPushButton::clicked, this, [this] { pickReplacementWindow(); });
    QObject::connect(remove, &QPushButton::clicked, this, [model = model_, tile = tileID_] { model->removeTile(tile); });
    buttons->addWidget(choose);
    buttons->addWidget(remove);
    rows->addLayout(buttons);
    return box;
}

QWidget* WorkspacePaneLayer::makeMissionControlNotice(bool folded) {
    if (folded) {
        auto* status = new QPushButton(QString::fromUtf8("Paused \u00b7 Mission Control"), this);
        status->setObjectName("missionControlStatus");
        status->setAccessibleName("Paused while Mission Control is open");
        status->setAccessibleDescription("Shows the notice again.");
        status->setProperty("iconName", "media-playback-pause");
        status->setIcon(QIcon::fromTheme("media-playback-pause"));
        status->setStyleSheet(QString("QPushButton { color: rgba(255, 255, 255, 90%); background: %1; border-radius: 12px; padding: 6px 10px; font-weight: 600; }")
                                  .arg(fillCss()));
        QObject::connect(status, &QPushButton::clicked, this, [model = model_, tile = tileID_] { model->unfoldMissionControlNotice(tile); });
        return status;
    }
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
    header->addWidget(plainLabel(box, "Paused while Mission Control is open", "missionControlNoticeTitle"), 1);
    auto* hide = new QPushButton(box);
    hide->setObjectName("missionControlNoticeHide");
    hide->setAccessibleName("Hide Notice");
    hide->setAccessibleDescription("Mission Control stays open on the other computer. A small status stays on this window.");
    hide->setProperty("iconName", "window-close");
    hide->setIcon(QIcon::fromTheme("window-close"));
    hide->setFixedSize(34, 34);
    QObject::connect(hide, &QPushButton::clicked, this, [model = model_, tile = tileID_] { model->foldMissionControlNotice(tile); });
    header->addWidget(hide, 0, Qt::AlignTop);
    rows->addLayout(header);
    using Offer = WorkspaceModel::MissionControlOffer;
    const Offer offer = model_->missionControlAction();
    if (offer == Offer::pressEsc) rows->addWidget(plainLabel(box, "Press Esc on the other computer to close it.", "missionControlPressEsc"));
    if (offer == Offer::exit || offer == Offer::requestControl || offer == Offer::awaitingApproval) {
        const char* text = offer == Offer::exit              ? "Exit Mission Control"
                           : offer == Offer::requestControl ? "Request Control to Exit"
                                                             : "Awaiting Approval on the other computer\u2026";
        auto* action = capsuleButton(box, QString::fromUtf8(text), "exitMissionControl",
                                     offer == Offer::exit ? "window-close" : "input-mouse", true);
        action->setEnabled(offer != Offer::awaitingApproval);
        // Asking for control is this side's own request; leaving the overview is a window action.
        if (offer == Offer::requestControl) QObject::connect(action, &QPushButton::clicked, this, [model = model_] { model->requestControl(); });
        rows->addWidget(action, 0, Qt::AlignHCenter);
    }
    return box;
}

void WorkspacePaneLayer::retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void WorkspacePaneLayer::pickReplacementWindow() {
    model_->setReplacingTile(tileID_);
    model_->setOverviewOpen(true);
    model_->refreshCatalog();
}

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
        int across = buttons->spacing();
        for (int i = 0; i < buttons->count(); ++i) across += buttons->itemAt(i)->widget()->sizeHint().width();
        const int room = width() - 16 - 28;
        buttons->setDirection(across <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        status_->layout()->activate();
    }
    const QSize wanted = status_->sizeHint().boundedTo(QSize(std::max(0, width() - 16), std::max(0, height() - 16)));
    status_->setGeometry((width() - wanted.width()) / 2, (height() - wanted.height()) / 2, wanted.width(), wanted.height());
}

}  // namespace velkora
