/*
 * Offers layout presets as a strip of small buttons, each drawing the outlines of the panes its
 * preset would produce. The outlines come from running the real layout code on placeholder tiles,
 * so a thumbnail follows the arrangement rules instead of repeating them. The strip is rebuilt
 * only when the capacity or tile count passed to it changes, and a click goes straight to the
 * callback without altering the strip itself.
 */
#include "views/workspace/picker/WorkspacePresetsView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "workspace/layout/WorkspacePresetChoices.h"

namespace velkora {

namespace {

const QColor kMarked = QColor::fromRgbF(0.5f, 0.7f, 1.0f);
const QColor kUnmarked = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.75f);

}  // namespace

WorkspacePresetButton::WorkspacePresetButton(QWidget* parent, WorkspacePreset preset, bool marked)
    : QAbstractButton(parent), preset_(preset), marked_(marked), outlines_(paneOutlines(preset, QSizeF(kWidth, kHeight))) {
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName("Layout: " + QString::fromStdString(workspacePresetTitle(preset)));
    // Read as selected by assistive technology; a press only picks, it never toggles.
    setCheckable(true);
    setChecked(marked);
    // A click flips the checked state first, so this puts it back. The nested setChecked emits
    // toggled once more, and that second call finds the state already right and ends the loop.
    connect(this, &QAbstractButton::toggled, this, [this] { setChecked(marked_); });
}

std::vector<QRectF> WorkspacePresetButton::paneOutlines(WorkspacePreset preset, QSizeF size) {
    std::vector<WorkspaceTile> tiles;
    for (int i = 0; i < workspacePresetPaneCount(preset); ++i) {
        WorkspaceTile tile;
        tile.id = "s" + std::to_string(i);
        tiles.push_back(std::move(tile));
    }
    const WorkspaceArrangement arranged =
        arrangeWorkspace(workspaceLayoutApplyingPreset(preset, tiles), std::nullopt, 160, 100);
    std::vector<QRectF> out;
    // Slots are fractions of the whole, scaled here and inset by 2 on each side, which leaves a
    // gap of 4 between neighbours. At width 80, a slot with x 0.5 and width 0.5 starts at 42 and
    // is 36 wide.
    for (const WorkspaceRect& slot : arranged.slotFrames)
        out.emplace_back(slot.x * size.width() + 2, slot.y * size.height() + 2, slot.width * size.width() - 4,
                         slot.height * size.height() - 4);
    return out;
}

void WorkspacePresetButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(marked_ ? kMarked : kUnmarked, 1.5));
    for (const QRectF& pane : outlines_) painter.drawRoundedRect(pane, 3, 3);
}

WorkspacePresetsView::WorkspacePresetsView(QWidget* parent, std::function<void(WorkspacePreset)> onPick)
    : QScrollArea(parent), onPick_(std::move(onPick)) {
    setObjectName(QStringLiteral("workspacePresets"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setAutoFillBackground(false);
    // The extra 4 matches the row's top and bottom margins of 2.
    setFixedHeight(WorkspacePresetButton::kHeight + 4);
    strip_ = new QWidget;
    strip_->setAutoFillBackground(false);
    row_ = new QHBoxLayout(strip_);
    row_->setContentsMargins(0, 2, 0, 2);
    row_->setSpacing(10);
    row_->addStretch(1);
    setWidget(strip_);
    viewport()->setAutoFillBackground(false);
}

void WorkspacePresetsView::showFor(int capacity, int tileCount) {
    if (capacity == capacity_ && tileCount == tileCount_) return;
    capacity_ = capacity;
    tileCount_ = tileCount;
    // A button may be the one whose press brought this: it goes once its press is over.
    for (auto* button : buttons_) {
        row_->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    buttons_.clear();
    for (WorkspacePreset preset : workspacePresetsFitting(capacity)) {
        // Marking goes by pane count alone, so several presets with the same count are marked
        // together.
        auto* button = new WorkspacePresetButton(strip_, preset, workspacePresetPaneCount(preset) == tileCount);
        connect(button, &QAbstractButton::clicked, this, [this, preset] {
            if (onPick_) onPick_(preset);
        });
        // The last item is the stretch, so inserting before it keeps the buttons packed at the
        // start in preset order.
        row_->insertWidget(row_->count() - 1, button);
        buttons_.push_back(button);
    }
}

}  // namespace velkora
