/*
 * Turns a snapshot into an ordered list of pieces, then either rewrites the texts of the labels
 * already there or builds the layout anew. The choice rests on `shape_`, a string of the piece
 * kinds and line counts from the last build. `labels_` holds the text labels in the order of the
 * pieces' lines, and both the rewrite and `lines()` depend on that order.
 */
#include "views/diagnostics/StreamDiagnosticsPanelView.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "diagnostics/StreamDiagnosticsPresentation.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "views/qt/ViewStyle.h"

namespace velkora {

namespace {

enum class TextSize { callout, caption, caption2 };

struct Style {
    TextSize size = TextSize::caption;
    bool monospaced = false;
    bool semibold = false;
    bool secondary = false;
    bool orange = false;
};

QLabel* line(const std::string& text, Style style, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    QFont font = style.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    // The base comes from the label's own font even for monospaced text, so both kinds scale
    // alike: at 10 points a callout gets 9.5 and a caption 8.5. A font sized in pixels reports -1
    // here, and then the size is left alone.
    const double base = label->font().pointSizeF();
    const double scale = style.size == TextSize::callout ? 0.95 : style.size == TextSize::caption ? 0.85 : 0.75;
    if (base > 0) font.setPointSizeF(base * scale);
    if (style.semibold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    // Figures wrap at their spaces like the text around them: a settings page is as wide as its window.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Goes with the text: `showSnapshot` sets both when it rewrites a label.
    label->setAccessibleName(label->text());
    if (style.secondary) makeSecondary(label);
    if (style.orange) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
        label->setPalette(palette);
    }
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

}  // namespace

// Starts with an empty `shape_`, so the first `showSnapshot` builds the labels: its list has at
// least the header line and cannot match.
StreamDiagnosticsPanelView::StreamDiagnosticsPanelView(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName("streamDiagnosticsPanel");
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
}

void StreamDiagnosticsPanelView::showSnapshot(const StreamDiagnosticsSnapshot& snapshot) {
    // What is to be drawn, in order: a line (its style), a divider, or a stage row's block of lines.
    struct Piece {
        // The order decides the letters in the shape string: line is `a`, divider `b`, row `c`.
        enum class Kind { line, divider, row } kind;
        std::vector<std::pair<std::string, Style>> lines;
    };
    std::vector<Piece> pieces;
    const auto text = [&pieces](std::string shown, Style style) { pieces.push_back({Piece::Kind::line, {{std::move(shown), style}}}); };
    text(panelHeader(snapshot), {.size = TextSize::caption, .secondary = true});
    const auto verdict = verdictLines(verdictOf(snapshot));
    for (size_t i = 0; i < verdict.size(); ++i)
        text(verdict[i], i == 0 ? Style{.size = TextSize::callout, .semibold = true} : Style{.size = TextSize::caption, .monospaced = true});
    pieces.push_back({Piece::Kind::divider, {}});
    text(kStageColumnCaption, {.size = TextSize::caption2, .secondary = true});
    for (const auto& row : stageRows(snapshot)) {
        Piece block{Piece::Kind::row, {{row.label, {.size = TextSize::caption}},
                                       {row.figures(), {.size = TextSize::caption, .monospaced = true, .secondary = true}}}};
        // A note takes its row from two lines to three, so a note that appears or goes away
        // changes the shape and causes a rebuild.
        if (row.note) block.lines.push_back({*row.note, {.size = TextSize::caption2, .monospaced = true, .orange = true}});
        pieces.push_back(std::move(block));
    }
    pieces.push_back({Piece::Kind::divider, {}});
    for (const auto& counters : counterLines(snapshot)) text(counters, {.size = TextSize::caption, .monospaced = true});
    if (auto resources = resourceLine(snapshot.resources)) text(*resources, {.size = TextSize::caption2, .secondary = true});
    // What each stage of the stream says of its colours, when anything was read.
    if (snapshot.colour) {
        pieces.push_back({Piece::Kind::divider, {}});
        text(kColourGroupTitle, {.size = TextSize::callout, .semibold = true});
        for (const auto& line : snapshot.colour->lines()) text(line, {.size = TextSize::caption, .monospaced = true});
        text(kColourGroupNote, {.size = TextSize::caption2, .secondary = true});
    }

    std::string shape;
    // A line, a divider and a row with a note give `a1b0c3`.
    for (const auto& piece : pieces) shape += char('a' + int(piece.kind)) + std::to_string(piece.lines.size());
    if (shape == shape_) {
        size_t at = 0;
        for (const auto& piece : pieces)
            for (const auto& [shown, style] : piece.lines) {
                const QString now = QString::fromStdString(shown);
                // `at` moves on for an unchanged line too, or the texts after it would land on the
                // wrong labels.
                QLabel* label = labels_[at++];
                if (label->text() == now) continue;
                label->setText(now);
                label->setAccessibleName(now);
            }
        return;
    }
    // `takeAt` hands over the layout item but does not delete its widget, so both are deleted
    // here. Deleting a row's block also deletes the labels inside it, which leaves the pointers in
    // `labels_` dangling until the `clear` below.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    labels_.clear();
    shape_ = shape;
    for (const auto& piece : pieces) {
        if (piece.kind == Piece::Kind::divider) {
            layout_->addWidget(divider(this));
        } else if (piece.kind == Piece::Kind::line) {
            labels_.push_back(line(piece.lines[0].first, piece.lines[0].second, this));
            layout_->addWidget(labels_.back());
        } else {
            // The labels are children of the block, so a row is one item in the outer layout and
            // its lines sit closer together than separate pieces do.
            auto* block = new QWidget(this);
            auto* stack = new QVBoxLayout(block);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(1);
            for (const auto& [shown, style] : piece.lines) {
                labels_.push_back(line(shown, style, block));
                stack->addWidget(labels_.back());
            }
            layout_->addWidget(block);
        }
    }
}

// Reads the texts back from the labels; dividers have no label and so leave no entry.
QStringList StreamDiagnosticsPanelView::lines() const {
    QStringList shown;
    for (const QLabel* label : labels_) shown.push_back(label->text());
    return shown;
}

}  // namespace velkora
