#include "views/settings/SettingsPageView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "views/guard/InputOriginTracker.h"
#include "views/qt/ViewStyle.h"

namespace velkora {

namespace {

// A wrapped text of a page. Laying out a page asks every wrapped text its height at its width several
// times, and a long page has hundreds: each text keeps the last answer until its text, font, wrapping or
// width differ.
class PageText final : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override {
        if (width != askedWidth_ || wordWrap() != askedWrap_ || text() != askedText_ || font() != askedFont_) {
            answer_ = QLabel::heightForWidth(width);
            askedWidth_ = width;
            askedWrap_ = wordWrap();
            askedText_ = text();
            askedFont_ = font();
        }
        return answer_;
    }

private:
    mutable int askedWidth_ = -1, answer_ = -1;
    mutable bool askedWrap_ = false;
    mutable QString askedText_;
    mutable QFont askedFont_;
};

QLabel* pageText(const std::string& text, QWidget* parent, double scale, bool bold) {
    auto* label = new PageText(QString::fromStdString(text), parent);
    QFont font = label->font();
    if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAccessibleName(label->text());
    return label;
}

// A row's line: its title on the left, then room up to what `rowWidget` puts on the right.
QHBoxLayout* titledLine(const std::string& title, QWidget* row) {
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(pageText(title, row, 1.0, false));
    line->addStretch(1);
    return line;
}

// The small round light a row shows before its title.
QLabel* statusDot(SettingsRow::Dot dot, QWidget* parent) {
    auto* light = new QLabel(parent);
    light->setObjectName("statusDot");
    light->setFixedSize(8, 8);
    const char* colour = "rgba(128, 128, 128, 50%)";
    const char* name = "dimmed";
    switch (dot) {
        case SettingsRow::Dot::none:
        case SettingsRow::Dot::dimmed: break;
        case SettingsRow::Dot::green: colour = "#34c759", name = "green"; break;
        case SettingsRow::Dot::orange: colour = "#ff9500", name = "orange"; break;
        case SettingsRow::Dot::blue: colour = "#007aff", name = "blue"; break;
        case SettingsRow::Dot::red: colour = "#ff3b30", name = "red"; break;
    }
    light->setStyleSheet(QString("background-color: %1; border-radius: 4px;").arg(colour));
    light->setProperty("dot", name);
    return light;
}

// Hands a click anywhere on a row to `tapped`.
class SettingsRowTapFilter final : public QObject {
public:
    SettingsRowTapFilter(QWidget* row, std::function<void()> tapped) : QObject(row), tapped_(std::move(tapped)) {
        // Its labels take no clicks: those reach the row.
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) tapped_();
        return false;
    }

private:
    std::function<void()> tapped_;
};

// The control of a drawn row that takes the keyboard: the row itself or the first of its controls that
// does; none for a row of texts.
QWidget* focusTarget(QWidget* row) {
    auto takes = [](QWidget* w) { return w->isEnabled() && (w->focusPolicy() & Qt::TabFocus); };
    if (takes(row)) return row;
    for (QWidget* w : row->findChildren<QWidget*>())
        if (takes(w)) return w;
    return nullptr;
}

// Where a row sits, to find it again in a redrawn page.
QString rowKey(const SettingsSection& section, const SettingsRow& row) {
    return QString::fromStdString(section.header + "\n" + row.title);
}

constexpr double kCaptionScale = 0.85;
constexpr double kHeadlineScale = 1.3;

}  // namespace

// A pop-up, slider or spin box of a page takes the wheel only once it has the focus (a click or Tab gives
// it, the wheel never does): a wheel turned over one the page scrolls past goes on scrolling the page and
// changes no setting.
class FocusedWheelFilter final : public QObject {
public:
    using QObject::QObject;
    // Every such control of `row`, the row itself included.
    void cover(QWidget* row) {
        auto take = [this](QWidget* widget) {
            if (!qobject_cast<QComboBox*>(widget) && !qobject_cast<QAbstractSpinBox*>(widget) &&
                !qobject_cast<QAbstractSlider*>(widget))
                return;
            widget->setFocusPolicy(Qt::StrongFocus);
            widget->installEventFilter(this);  // a second install of the same filter only moves it first
        };
        take(row);
        for (QWidget* widget : row->findChildren<QWidget*>()) take(widget);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(watched)->hasFocus()) return false;
        // Not taken here: the application hands it on to the parents, up to the page's scroll area.
        event->ignore();
        return true;
    }
};

SettingsPageView::SettingsPageView(QWidget* parent, Embedder embedder)
    : QWidget(parent), embedder_(std::move(embedder)), layout_(new QVBoxLayout(this)), wheelFilter_(new FocusedWheelFilter(this)) {
    layout_->setContentsMargins(20, 16, 20, 16);
}

SettingsPageView::~SettingsPageView() = default;

namespace {

// Whether two rows draw alike: all but their actions are equal (a value row has one or none alike).
bool rowsAlike(const SettingsRow& x, const SettingsRow& y) {
    return x.kind == y.kind && x.title == y.title && x.value == y.value && x.on == y.on && x.enabled == y.enabled &&
           x.destructive == y.destructive && x.toolTip == y.toolTip && x.accessibleName == y.accessibleName &&
           x.warning == y.warning && x.chosen == y.chosen && x.dot == y.dot && x.placeholder == y.placeholder &&
           x.range == y.range && x.number == y.number && x.identifier == y.identifier &&
           bool(x.pressedFrom) == bool(y.pressedFrom) && bool(x.choseFrom) == bool(y.choseFrom) &&
           (x.kind != SettingsRow::Kind::value || bool(x.press) == bool(y.press)) &&
           std::equal(x.choices.begin(), x.choices.end(), y.choices.begin(), y.choices.end(),
                      [](const auto& o, const auto& p) { return o.title == p.title && o.enabled == p.enabled; });
}

// Whether two rows differ in their value alone (for a progress row, its filling).
bool onlyValueDiffers(const SettingsRow& x, SettingsRow y) {
    y.value = x.value;
    if (x.kind == SettingsRow::Kind::progress) {
        y.number = x.number;
        y.range = x.range;
    }
    return rowsAlike(x, y);
}

}  // namespace

namespace {

// What tells rows of a section apart: rows alike in it are one row drawn again.
std::string rowIdentity(const SettingsRow& row) {
    return std::to_string(int(row.kind)) + '\n' + row.title + '\n' + row.nameForAccessibility();
}

// Pairs rows of `before[a0, a1)` with rows of `after[b0, b1)` of the same identity, in order, into `kept`.
// Rows found once in both (a computer's name) pair first, as long a run of them as keeps the order; the
// rows between two of them pair as the rows they begin and end with, then as the longest run left.
void pairRows(const std::vector<std::string>& before, size_t a0, size_t a1, const std::vector<std::string>& after, size_t b0,
              size_t b1, std::vector<int>& kept) {
    if (a0 == a1 || b0 == b1) return;
    struct Seen {
        int before = 0, after = 0;
        size_t at = 0;
    };
    std::map<std::string_view, Seen> seen;
    for (size_t i = a0; i < a1; ++i) {
        Seen& entry = seen[before[i]];
        ++entry.before;
        entry.at = i;
    }
    for (size_t j = b0; j < b1; ++j) ++seen[after[j]].after;
    // (row of `after`, row of `before`) for each row found once in both, in the order of `after`.
    std::vector<std::pair<size_t, size_t>> once;
    for (size_t j = b0; j < b1; ++j)
        if (const Seen& entry = seen[after[j]]; entry.before == 1 && entry.after == 1) once.emplace_back(j, entry.at);
    if (!once.empty()) {
        // The longest run of them whose rows of `before` rise too.
        std::vector<size_t> tails, previous(once.size(), SIZE_MAX);
        for (size_t k = 0; k < once.size(); ++k) {
            auto at = std::lower_bound(tails.begin(), tails.end(), once[k].second,
                                       [&](size_t t, size_t row) { return once[t].second < row; });
            if (at != tails.begin()) previous[k] = *(at - 1);
            if (at == tails.end()) tails.push_back(k);
            else *at = k;
        }
        std::vector<size_t> run;
        for (size_t k = tails.back(); k != SIZE_MAX; k = previous[k]) run.push_back(k);
        std::reverse(run.begin(), run.end());
        size_t i = a0, j = b0;
        for (size_t k : run) {
            pairRows(before, i, once[k].second, after, j, once[k].first, kept);
            kept[once[k].first] = int(once[k].second);
            i = once[k].second + 1;
            j = once[k].first + 1;
        }
        pairRows(before, i, a1, after, j, b1, kept);
        return;
    }
    while (a0 < a1 && b0 < b1 && before[a0] == after[b0]) kept[b0++] = int(a0++);
    while (a0 < a1 && b0 < b1 && before[a1 - 1] == after[b1 - 1]) kept[--b1] = int(--a1);
    const size_t rows = a1 - a0, columns = b1 - b0;
    // Past this the rest is drawn anew: a section that changes that much is as good as another one.
    if (rows == 0 || columns == 0 || rows * columns > 1'000'000) return;
    // runs[i][j]: the longest run of pairs from row i of `before` and row j of `after` on.
    std::vector<uint32_t> runs((rows + 1) * (columns + 1), 0);
    auto run = [&](size_t i, size_t j) -> uint32_t& { return runs[i * (columns + 1) + j]; };
    for (size_t i = rows; i-- > 0;)
        for (size_t j = columns; j-- > 0;)
            run(i, j) = before[a0 + i] == after[b0 + j] ? run(i + 1, j + 1) + 1 : std::max(run(i + 1, j), run(i, j + 1));
    for (size_t i = 0, j = 0; i < rows && j < columns;) {
        if (before[a0 + i] == after[b0 + j] && run(i, j) == run(i + 1, j + 1) + 1) {
            kept[b0 + j] = int(a0 + i);
            ++i, ++j;
        } else if (run(i + 1, j) >= run(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
}

// Which row of `before` each row of `after` keeps (-1: a row of its own).
std::vector<int> keptRows(const std::vector<SettingsRow>& before, const std::vector<SettingsRow>& after) {
    std::vector<std::string> was, is;
    for (const auto& row : before) was.push_back(rowIdentity(row));
    for (const auto& row : after) is.push_back(rowIdentity(row));
    std::vector<int> kept(after.size(), -1);
    if (was == is) {
        for (size_t r = 0; r < kept.size(); ++r) kept[r] = int(r);
        return kept;
    }
    pairRows(was, 0, was.size(), is, 0, is.size(), kept);
    return kept;
}

}  // namespace

void SettingsPageView::show(SettingsPage page) {
    // The same page: what did not change stays as drawn.
    if (content_ && page.title == page_.title && page.backTitle == page_.backTitle && bool(page.back) == bool(page_.back)) {
        update(std::move(page));
        return;
    }
    page_ = std::move(page);
    // The row being typed in keeps the keyboard across the redraw its typing caused.
    QString focusedRow;
    int cursor = -1;
    if (QWidget* focused = QApplication::focusWidget(); content_ && focused && content_->isAncestorOf(focused)) {
        for (QWidget* w = focused; w && w != content_ && focusedRow.isEmpty(); w = w->parentWidget())
            focusedRow = w->property("settingsRow").toString();
        if (auto* field = qobject_cast<QLineEdit*>(focused)) cursor = field->cursorPosition();
    }
    drawAnew();
    if (focusedRow.isEmpty()) return;
    for (QWidget* row : content_->findChildren<QWidget*>())
        if (row->property("settingsRow").toString() == focusedRow) {
            QWidget* target = focusTarget(row);
            if (!target) break;
            target->setFocus();
            if (auto* field = qobject_cast<QLineEdit*>(target); field && cursor >= 0) field->setCursorPosition(cursor);
            break;
        }
}

void SettingsPageView::keepFocusFrom(QWidget* leaving) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && (focused == leaving || leaving->isAncestorOf(focused))) setFocus(Qt::OtherFocusReason);
}

QWidget* SettingsPageView::anchoredRow(const std::string& anchor) const {
    if (anchor.empty()) return nullptr;
    for (const DrawnSection& drawn : drawn_)
        for (const DrawnRow& row : drawn.rows)
            if (rowAt(*row.place).anchor == anchor) return row.widget;
    return nullptr;
}

void SettingsPageView::drawAnew() {
    if (content_) keepFocusFrom(content_);
    // Embedded blocks leave the old content before it goes.
    for (auto& [name, block] : embedded_)
        if (block) {
            block->hide();
            block->setParent(this);
        }
    // The old content may be in the middle of its own click: it goes once control returns to the loop.
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    drawn_.clear();
    content_ = new QWidget(this);
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(12);
    // A pushed page leads with the way back to the page under it.
    if (page_.back) {
        auto* back = new QPushButton(QString::fromStdString("\u2039 " + page_.backTitle), content_);
        back->setObjectName("settingsPageBack");
        back->setAccessibleName(QString::fromStdString("Back to " + page_.backTitle));
        back->setFlat(true);
        connect(back, &QPushButton::clicked, this, [this] {
            if (auto back = page_.back) back();
        });
        auto* line = new QHBoxLayout;
        line->addWidget(back);
        line->addStretch(1);
        stack_->addLayout(line);
    }
    auto* heading = pageText(page_.title, content_, kHeadlineScale, true);
    heading->setObjectName("settingsPageTitle");
    stack_->addWidget(heading);
    firstSectionItem_ = stack_->count();
    for (size_t s = 0; s < page_.sections.size(); ++s) {
        DrawnSection& drawn = drawn_.emplace_back(drawSection(s));
        for (QWidget* part : drawn.parts())
            if (part) stack_->addWidget(part);
    }
    stack_->addStretch(1);
    layout_->addWidget(content_);
    dropUnusedBlocks();
}

namespace {

// Holds the page's layouts still while a redraw adds, removes and replaces rows, then lets them lay the
// page out once. Each row a redraw adds would otherwise lay out its whole column as it is shown, and a
// long section's column has hundreds of rows.
class HeldLayouts {
public:
    void hold(QLayout* layout) {
        if (!layout || !layout->isEnabled()) return;
        layout->setEnabled(false);
        held_.emplace_back(layout);
    }
    // Shows `widget` now, while the layouts are held, if it is not shown yet and nobody hid it.
    static void showNew(QWidget* widget) {
        if (widget && widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) widget->show();
    }
    ~HeldLayouts() {
        for (const QPointer<QLayout>& layout : held_)
            if (layout) layout->setEnabled(true);
    }

private:
    std::vector<QPointer<QLayout>> held_;
};

}  // namespace

void SettingsPageView::update(SettingsPage page) {
    HeldLayouts held;
    held.hold(layout_);
    held.hold(stack_);
    for (const DrawnSection& drawn : drawn_) held.hold(drawn.box->layout());
    const SettingsPage old = std::exchange(page_, std::move(page));
    std::vector<DrawnSection> was = std::exchange(drawn_, {});
    std::vector<bool> keptSection(was.size(), false);
    for (size_t s = 0; s < page_.sections.size(); ++s) {
        const SettingsSection& section = page_.sections[s];
        size_t o = 0;
        while (o < was.size() && (keptSection[o] || old.sections[o].header != section.header)) ++o;
        if (o == was.size()) {
            drawn_.push_back(drawSection(s));
        } else {
            keptSection[o] = true;
            DrawnSection drawn = std::move(was[o]);
            const std::vector<SettingsRow>& before = old.sections[o].rows;
            const std::vector<int> kept = keptRows(before, section.rows);
            std::vector<DrawnRow> rows(section.rows.size());
            std::vector<bool> keptRow(before.size(), false);
            for (size_t r = 0; r < kept.size(); ++r)
                if (kept[r] >= 0) {
                    rows[r] = std::move(drawn.rows[size_t(kept[r])]);
                    *rows[r].place = RowPlace{s, r};
                    keptRow[size_t(kept[r])] = true;
                }
            for (size_t r = 0; r < before.size(); ++r)
                if (!keptRow[r]) dropRow(drawn.rows[r].widget, drawn.box);
            auto* column = static_cast<QVBoxLayout*>(drawn.box->layout());
            for (size_t r = 0; r < rows.size(); ++r) {
                if (kept[r] < 0) {
                    rows[r] = drawRow(s, r);
                    column->insertWidget(int(r), rows[r].widget);
                    continue;
                }
                const SettingsRow& then = before[size_t(kept[r])];
                const SettingsRow& now = section.rows[r];
                if (!rowsAlike(then, now)) redrawRow(rows[r], onlyValueDiffers(then, now));
                else showModelState(rows[r].widget, now);
            }
            drawn.rows = std::move(rows);
            setFooter(drawn, section.footer);
            drawn_.push_back(std::move(drawn));
        }
    }
    // The column holds the sections' parts in the new order; when it does already, it is left alone and
    // its layout stands.
    std::vector<QWidget*> parts;
    for (const DrawnSection& drawn : drawn_)
        for (QWidget* part : drawn.parts())
            if (part) parts.push_back(part);
    bool inPlace = stack_->count() == firstSectionItem_ + int(parts.size()) + 1;
    for (size_t k = 0; inPlace && k < parts.size(); ++k) inPlace = stack_->itemAt(firstSectionItem_ + int(k))->widget() == parts[k];
    if (!inPlace) {
        for (const auto& sections : {std::cref(was), std::cref(drawn_)})
            for (const DrawnSection& section : sections.get())
                for (QWidget* part : section.parts())
                    if (part) stack_->removeWidget(part);
        for (size_t k = 0; k < parts.size(); ++k) stack_->insertWidget(firstSectionItem_ + int(k), parts[k]);
    }
    for (size_t o = 0; o < was.size(); ++o) {
        if (keptSection[o]) continue;
        for (const DrawnRow& row : was[o].rows) dropRow(row.widget, was[o].box);
        for (QWidget* part : was[o].parts())
            if (part) {
                keepFocusFrom(part);
                part->hide();
                part->deleteLater();
            }
    }
    for (const DrawnSection& drawn : drawn_) {
        for (QWidget* part : drawn.parts()) HeldLayouts::showNew(part);
        for (const DrawnRow& row : drawn.rows) HeldLayouts::showNew(row.widget);
    }
    dropUnusedBlocks();
}

std::array<QWidget*, 3> SettingsPageView::DrawnSection::parts() const { return {header, box, footer}; }

void SettingsPageView::dropUnusedBlocks() {
    // Blocks left out of the content are those the page no longer embeds.
    for (auto it = embedded_.begin(); it != embedded_.end();) {
        if (it->second && it->second->parentWidget() == this) {
            it->second->deleteLater();
            it = embedded_.erase(it);
        } else {
            ++it;
        }
    }
}

SettingsPageView::DrawnSection SettingsPageView::drawSection(size_t s) {
    const SettingsSection& section = page_.sections[s];
    DrawnSection drawn;
    if (!section.header.empty()) drawn.header = pageText(section.header, content_, 1.0, true);
    drawn.box = new QFrame(content_);
    drawn.box->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(drawn.box);
    for (size_t r = 0; r < section.rows.size(); ++r) {
        drawn.rows.push_back(drawRow(s, r));
        rows->addWidget(drawn.rows.back().widget);
    }
    setFooter(drawn, section.footer);
    return drawn;
}

SettingsPageView::DrawnRow SettingsPageView::drawRow(size_t section, size_t index) {
    auto place = std::make_shared<RowPlace>(RowPlace{section, index});
    const SettingsRow& row = rowAt(*place);
    QWidget* widget = rowWidget(row, place);
    widget->setProperty("settingsRow", rowKey(page_.sections[section], row));
    return DrawnRow{widget, std::move(place)};
}

void SettingsPageView::setFooter(DrawnSection& drawn, const std::string& footer) {
    if (footer.empty()) {
        if (drawn.footer) {
            stack_->removeWidget(drawn.footer);
            drawn.footer->hide();
            drawn.footer->deleteLater();
            drawn.footer = nullptr;
        }
        return;
    }
    if (drawn.footer) {
        if (drawn.footer->text().toStdString() != footer) {
            drawn.footer->setText(QString::fromStdString(footer));
            drawn.footer->setAccessibleName(drawn.footer->text());
        }
        return;
    }
    drawn.footer = pageText(footer, content_, kCaptionScale, false);
    makeSecondary(drawn.footer);
}

void SettingsPageView::showModelState(QWidget* widget, const SettingsRow& row) {
    // A switch the person flipped whose page kept it as it was (its change refused or failed) flips back.
    if (row.kind != SettingsRow::Kind::toggle) return;
    auto* toggle = qobject_cast<QCheckBox*>(widget);
    if (!toggle) toggle = widget->findChild<QCheckBox*>();
    if (!toggle || toggle->isChecked() == row.on) return;
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(row.on);
}

void SettingsPageView::dropRow(QWidget* widget, QWidget* box) {
    const bool block = std::any_of(embedded_.begin(), embedded_.end(), [widget](const auto& entry) { return entry.second == widget; });
    // A block another row took meanwhile has left this row already.
    if (block && widget->parentWidget() != box) return;
    box->layout()->removeWidget(widget);
    keepFocusFrom(widget);
    widget->hide();
    // An embedded block keeps its state until the end of the redraw: a later row may embed it again.
    if (block) widget->setParent(this);
    else widget->deleteLater();
}

void SettingsPageView::redrawRow(DrawnRow& drawn, bool valueOnly) {
    QWidget* old = drawn.widget;
    const SettingsRow& row = rowAt(*drawn.place);
    if (valueOnly && row.kind == SettingsRow::Kind::value)
        if (auto* value = old->findChild<QLabel*>("settingsRowValue")) {
            value->setText(QString::fromStdString(row.value));
            value->setAccessibleName(value->text());
            return;
        }
    // A bar moves on in place: transfers change it several times a second.
    if (valueOnly && row.kind == SettingsRow::Kind::progress)
        if (auto* bar = old->findChild<QProgressBar*>()) {
            bar->setRange(0, std::max(1, row.range.maximum));
            bar->setValue(std::clamp(row.number, 0, std::max(1, row.range.maximum)));
            return;
        }
    // A field being typed in keeps its widget: its text is already what the model says, or is set.
    if (valueOnly && row.kind == SettingsRow::Kind::text)
        if (auto* field = old->findChild<QLineEdit*>()) {
            if (field->text().toStdString() != row.value) field->setText(QString::fromStdString(row.value));
            return;
        }
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = focused && (focused == old || old->isAncestorOf(focused));
    QWidget* fresh = rowWidget(row, drawn.place);
    fresh->setProperty("settingsRow", old->property("settingsRow"));
    if (QLayout* rows = old->parentWidget() ? old->parentWidget()->layout() : nullptr) delete rows->replaceWidget(old, fresh);
    drawn.widget = fresh;
    // The row drawn again keeps the keyboard it had: shown at once, so that it takes the keyboard before
    // the old row is hidden; a row that cannot take it leaves it to the page.
    if (hadFocus) {
        HeldLayouts::showNew(fresh);
        if (QWidget* target = focusTarget(fresh)) target->setFocus();
    }
    keepFocusFrom(old);
    // The old row may be in the middle of its own click: it goes once control returns to the loop.
    old->hide();
    old->deleteLater();
}

QWidget* SettingsPageView::embeddedWidget(const std::string& name) {
    QPointer<QWidget>& block = embedded_[name];
    if (!block && embedder_) block = embedder_(name, content_);
    if (!block) {
        embedded_.erase(name);
        return new QWidget(content_);
    }
    block->setParent(content_);
    block->show();
    return block;
}

QWidget* SettingsPageView::rowWidget(const SettingsRow& row, const std::shared_ptr<RowPlace>& place) {
    const QString name = QString::fromStdString(row.nameForAccessibility());
    QWidget* widget = nullptr;
    switch (row.kind) {
        case SettingsRow::Kind::caption: {
            QLabel* caption = pageText(row.title, content_, kCaptionScale, false);
            if (row.warning) {
                QPalette palette = caption->palette();
                palette.setColor(QPalette::WindowText, QColor(0xE0, 0x80, 0x00));
                caption->setPalette(palette);
            } else {
                makeSecondary(caption);
            }
            widget = caption;
            break;
        }
        case SettingsRow::Kind::value: {
            widget = new QWidget(content_);
            QHBoxLayout* line = titledLine(row.title, widget);
            if (row.dot != SettingsRow::Dot::none) line->insertWidget(0, statusDot(row.dot, widget));
            QLabel* value = pageText(row.value, widget, 1.0, false);
            value->setObjectName("settingsRowValue");
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            makeSecondary(value);
            line->addWidget(value);
            // A value row with an action takes taps on the whole row.
            if (row.press)
                new SettingsRowTapFilter(widget, [this, place] {
                    if (auto press = rowAt(*place).press) press();
                });
            break;
        }
        case SettingsRow::Kind::toggle: {
            auto* toggle = new QCheckBox(controlText(row.title), content_);
            toggle->setChecked(row.on);
            // The row's action reads the model this view shows now, not the one it was made from.
            connect(toggle, &QCheckBox::toggled, this, [this, place](bool on) {
                if (auto toggled = rowAt(*place).toggled) toggled(on);
            });
            widget = toggle;
            if (row.dot == SettingsRow::Dot::none) break;
            // The light sits before the switch, on one line.
            widget = new QWidget(content_);
            auto* line = new QHBoxLayout(widget);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            line->addWidget(statusDot(row.dot, widget));
            toggle->setParent(widget);
            toggle->setAccessibleName(name);
            line->addWidget(toggle, 1);
            break;
        }
        case SettingsRow::Kind::text: {
            widget = new QWidget(content_);
            QHBoxLayout* line = titledLine(row.title, widget);
            auto* field = new QLineEdit(QString::fromStdString(row.value), widget);
            field->setPlaceholderText(QString::fromStdString(row.placeholder));
            field->setAccessibleName(name);
            field->setMinimumWidth(200);
            // Typing only: the text set from the model is no edit.
            connect(field, &QLineEdit::textEdited, this, [this, place](const QString& text) {
                if (auto edited = rowAt(*place).edited) edited(text.toStdString());
            });
            connect(field, &QLineEdit::returnPressed, this, [this, place] {
                if (auto submitted = rowAt(*place).submitted) submitted();
            });
            line->addWidget(field);
            break;
        }
        case SettingsRow::Kind::embedded: {
            widget = embeddedWidget(row.title);
            wheelFilter_->cover(widget);
            return widget;
        }
        case SettingsRow::Kind::button: {
            auto* button = new QPushButton(controlText(row.title), content_);
            if (row.destructive) {
                QPalette palette = button->palette();
                palette.setColor(QPalette::ButtonText, Qt::red);
                button->setPalette(palette);
            }
            if (row.pressedFrom) {
                if (!origins_) origins_ = std::make_unique<InputOriginTracker>();
                new ButtonClickOrigin(*button, *origins_, [this, place](InputOrigin origin) {
                    if (auto pressed = rowAt(*place).pressedFrom) pressed(origin);
                });
            } else {
                connect(button, &QPushButton::clicked, this, [this, place] {
                    if (auto press = rowAt(*place).press) press();
                });
            }
            widget = button;
            break;
        }
        case SettingsRow::Kind::menu: {
            auto* button = new QToolButton(content_);
            button->setText(controlText(row.title));
            button->setPopupMode(QToolButton::MenuButtonPopup);
            auto* menu = new QMenu(button);
            for (size_t i = 0; i < row.choices.size(); ++i) {
                QAction* item = menu->addAction(controlText(row.choices[i].title));
                item->setEnabled(row.choices[i].enabled);
                connect(item, &QAction::triggered, this, [this, place, i] {
                    if (auto chose = rowAt(*place).chose) chose(i);
                });
            }
            button->setMenu(menu);
            connect(button, &QToolButton::clicked, this, [this, place] {
                if (auto press = rowAt(*place).press) press();
            });
            // Drawn at its own size, on the left like the other buttons.
            widget = new QWidget(content_);
            auto* line = new QHBoxLayout(widget);
            line->setContentsMargins(0, 0, 0, 0);
            button->setParent(widget);
            button->setAccessibleName(name);
            line->addWidget(button);
            line->addStretch(1);
            break;
        }
        case SettingsRow::Kind::slider: {
            auto* slider = new QSlider(Qt::Horizontal, content_);
            slider->setRange(row.range.minimum, row.range.maximum);
            slider->setSingleStep(row.range.step);
            slider->setPageStep(row.range.step * 4);
            slider->setValue(row.number);
            // Set after the position from the model, so only a person's move is reported.
            connect(slider, &QSlider::valueChanged, this, [this, place](int position) {
                if (auto moved = rowAt(*place).moved) moved(position);
            });
            widget = slider;
            break;
        }
        case SettingsRow::Kind::progress: {
            widget = new QWidget(content_);
            auto* stack = new QVBoxLayout(widget);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(4);
            stack->addWidget(pageText(row.title, widget, 1.0, false));
            auto* bar = new QProgressBar(widget);
            bar->setRange(0, std::max(1, row.range.maximum));
            bar->setValue(std::clamp(row.number, 0, std::max(1, row.range.maximum)));
            bar->setTextVisible(false);
            bar->setAccessibleName(name);
            stack->addWidget(bar);
            break;
        }
        case SettingsRow::Kind::choice: {
            widget = new QWidget(content_);
            QHBoxLayout* line = titledLine(row.title, widget);
            auto* menu = new QComboBox(widget);
            auto* items = new QStandardItemModel(menu);
            for (const auto& choice : row.choices) {
                auto* item = new QStandardItem(QString::fromStdString(choice.title));
                item->setEnabled(choice.enabled);
                items->appendRow(item);
            }
            menu->setModel(items);
            const bool shown = row.chosen && *row.chosen < row.choices.size();
            menu->setCurrentIndex(shown ? int(*row.chosen) : -1);
            menu->setAccessibleName(name);
            // What a screen reader announces with the name: the choice shown.
            if (shown) menu->setAccessibleDescription(QString::fromStdString(row.choices[*row.chosen].title));
            // A person's pick only; the shown choice follows the next page. Until then the pop-up shows the
            // model's choice again: a pick the page refuses changes nothing, and its page draws no new row.
            const int modelIndex = menu->currentIndex();
            auto restore = [box = QPointer<QComboBox>(menu), modelIndex] {
                if (box) box->setCurrentIndex(modelIndex);
            };
            if (row.choseFrom) {
                if (!origins_) origins_ = std::make_unique<InputOriginTracker>();
                new ComboPickOrigin(*menu, *origins_, [this, place, restore](int picked, InputOrigin origin) {
                    if (picked < 0) return;
                    if (auto chose = rowAt(*place).choseFrom) chose(size_t(picked), origin);
                    restore();
                });
            } else {
                connect(menu, &QComboBox::activated, this, [this, place, restore](int picked) {
                    if (picked < 0) return;
                    if (auto chose = rowAt(*place).chose) chose(size_t(picked));
                    restore();
                });
            }
            line->addWidget(menu);
            break;
        }
    }
    widget->setEnabled(row.enabled);
    widget->setAccessibleName(name);
    if (!row.identifier.empty()) widget->setObjectName(QString::fromStdString(row.identifier));
    if (!row.toolTip.empty()) widget->setToolTip(QString::fromStdString(row.toolTip));
    wheelFilter_->cover(widget);
    return widget;
}

}  // namespace velkora
