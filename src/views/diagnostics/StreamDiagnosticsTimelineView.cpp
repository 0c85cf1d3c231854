/*
 * Polls the section on a timer while the widget is shown and passes current snapshots to the
 * panels. The constructor sets up `panel_` for a receiver and otherwise `empty_` with groups, and
 * `tick` goes by whether `panel_` exists. For groups it compares the titles with those drawn and
 * calls `rebuildGroups` when they differ, so that afterwards `groups_[i]` and `shown[i]` belong
 * together. `section_` is held by reference and must outlive the widget.
 */
#include "views/diagnostics/StreamDiagnosticsTimelineView.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "settings/StreamDiagnosticsSection.h"
#include "views/diagnostics/StreamDiagnosticsPanelView.h"
#include "views/qt/ViewStyle.h"

namespace velkora {

StreamDiagnosticsTimelineView::StreamDiagnosticsTimelineView(StreamDiagnosticsSection& section, QWidget* parent)
    : QWidget(parent), section_(section), layout_(new QVBoxLayout(this)) {
    setObjectName("streamDiagnosticsTimeline");
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    if (section_.role() == StreamDiagnosticsSection::Role::receiver) {
        panel_ = new StreamDiagnosticsPanelView(this);
        layout_->addWidget(panel_);
    } else {
        empty_ = new QLabel(StreamDiagnosticsSection::kNoSessionText, this);
        QFont font = empty_->font();
        if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.85);
        empty_->setFont(font);
        makeSecondary(empty_);
        empty_->setAccessibleName(empty_->text());
        layout_->addWidget(empty_);
    }
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    tick();
}

void StreamDiagnosticsTimelineView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Refreshes at once; otherwise the old figures would stay for up to a second after the widget
    // is shown again.
    tick();
    timer_.start();
}

void StreamDiagnosticsTimelineView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void StreamDiagnosticsTimelineView::rebuildGroups(const std::vector<std::string>& titles) {
    // A group open before stays open while its session stays.
    std::map<std::string, bool> expanded;
    for (auto& group : groups_) {
        // The title is the key, so among groups with equal titles the last one's state applies to
        // them all.
        expanded[group.title] = group.header->isChecked();
        // Once control is back in the loop: the header may be in its own toggle.
        group.header->hide();
        group.panel->hide();
        group.header->deleteLater();
        group.panel->deleteLater();
    }
    groups_.clear();
    for (const auto& title : titles) {
        Group group{title, new QToolButton(this), new StreamDiagnosticsPanelView(this)};
        group.header->setText(controlText(title));
        group.header->setAccessibleName(QString::fromStdString(title));
        group.header->setCheckable(true);
        // A title not in the map yields false here, so a new group starts collapsed.
        group.header->setChecked(expanded[title]);
        group.header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        group.header->setArrowType(group.header->isChecked() ? Qt::DownArrow : Qt::RightArrow);
        group.header->setAutoRaise(true);
        group.panel->setVisible(group.header->isChecked());
        QToolButton* header = group.header;
        // Connected after `setChecked`, so restoring an open group does not run this handler. Its
        // `tick` would find `groups_` half built and start another rebuild inside this one.
        connect(header, &QToolButton::toggled, this, [this, header](bool open) {
            header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            for (auto& shown : groups_)
                if (shown.header == header) shown.panel->setVisible(open);
            if (open) tick();
        });
        layout_->addWidget(group.header);
        layout_->addWidget(group.panel);
        groups_.push_back(group);
    }
}

void StreamDiagnosticsTimelineView::tick() {
    const auto shown = section_.timeline();
    if (panel_) {
        // Without a recorder the panel keeps what it last showed.
        if (!shown.empty() && shown.front().recorder) panel_->showSnapshot(shown.front().recorder->currentSnapshot());
        return;
    }
    std::vector<std::string> titles;
    for (const auto& recorded : shown) titles.push_back(recorded.title);
    std::vector<std::string> before;
    for (const auto& group : groups_) before.push_back(group.title);
    // Order counts as well: going from A, B to B, A rebuilds. The loop at the end relies on this,
    // as it indexes `shown` by group.
    if (titles != before) rebuildGroups(titles);
    empty_->setVisible(groups_.empty());
    // A collapsed group takes no snapshot.
    for (size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].header->isChecked() && shown[i].recorder) groups_[i].panel->showSnapshot(shown[i].recorder->currentSnapshot());
}

}  // namespace velkora
