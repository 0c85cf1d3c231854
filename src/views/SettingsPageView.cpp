#include "views/SettingsPageView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "views/InputOriginTracker.h"
#include "views/ViewStyle.h"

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

// Where a row sits, to find it again in a redrawn page.
QString rowKey(const SettingsSection& section, const SettingsRow& row) {
    return QString::fromStdString(section.header + "\n" + row.title);
}

constexpr double kCaptionScale = 0.85;
constexpr double kHeadlineScale = 1.3;

}  // namespace

SettingsPageView::SettingsPageView(QWidget* parent, Embedder embedder)
    : QWidget(parent), embedder_(std::move(embedder)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(20, 16, 20, 16);
}

SettingsPageView::~SettingsPageView() = default;

namespace {

// Whether two rows draw alike: all but their actions are equal.
bool rowsAlike(const SettingsRow& x, const SettingsRow& y) {
    return x.kind == y.kind && x.title == y.title && x.value == y.value && x.on == y.on && x.enabled == y.enabled &&
           x.destructive == y.destructive && x.toolTip == y.toolTip && x.accessibleName == y.accessibleName &&
           x.warning == y.warning && x.chosen == y.chosen && x.dot == y.dot && x.placeholder == y.placeholder &&
           x.range == y.range && x.number == y.number &&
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

// Whether two models have the same sections holding rows of the same kinds and titles: then only the rows
// that changed are drawn again.
bool sameShape(const SettingsPage& a, const SettingsPage& b) {
    auto rowsMatch = [](const SettingsRow& x, const SettingsRow& y) { return x.kind == y.kind && x.title == y.title; };
    auto sectionsMatch = [&](const SettingsSection& x, const SettingsSection& y) {
        return x.header == y.header && x.footer == y.footer &&
               std::equal(x.rows.begin(), x.rows.end(), y.rows.begin(), y.rows.end(), rowsMatch);
    };
    return a.title == b.title && a.backTitle == b.backTitle && bool(a.back) == bool(b.back) && std::equal(a.sections.begin(), a.sections.end(), b.sections.begin(), b.sections.end(), sectionsMatch);
}

}  // namespace

void SettingsPageView::show(SettingsPage page) {
    // The same shape: the widgets of unchanged rows stay (a click or focus under way is kept) and answer with
    // the new actions; a changed value is written in place, and any other changed row is drawn anew.
    if (content_ && sameShape(page_, page)) {
        SettingsPage old = std::exchange(page_, std::move(page));
        for (size_t s = 0; s < page_.sections.size(); ++s)
            for (size_t r = 0; r < page_.sections[s].rows.size(); ++r) {
                const SettingsRow& was = old.sections[s].rows[r];
                const SettingsRow& now = page_.sections[s].rows[r];
                if (!rowsAlike(was, now)) redrawRow(s, r, onlyValueDiffers(was, now));
            }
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
    rowWidgets_.clear();
    content_ = new QWidget(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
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
        stack->addLayout(line);
    }
    auto* heading = pageText(page_.title, content_, kHeadlineScale, true);
    heading->setObjectName("settingsPageTitle");
    stack->addWidget(heading);
    for (size_t s = 0; s < page_.sections.size(); ++s) {
        const SettingsSection& section = page_.sections[s];
        if (!section.header.empty()) stack->addWidget(pageText(section.header, content_, 1.0, true));
        auto* box = new QFrame(content_);
        box->setFrameShape(QFrame::StyledPanel);
        auto* rows = new QVBoxLayout(box);
        rowWidgets_.emplace_back();
        for (size_t r = 0; r < section.rows.size(); ++r) {
            QWidget* row = rowWidget(section.rows[r], s, r);
            row->setProperty("settingsRow", rowKey(section, section.rows[r]));
            rows->addWidget(row);
            rowWidgets_.back().push_back(row);
        }
        stack->addWidget(box);
        if (!section.footer.empty()) {
            QLabel* footer = pageText(section.footer, content_, kCaptionScale, false);
            makeSecondary(footer);
            stack->addWidget(footer);
        }
    }
    stack->addStretch(1);
    layout_->addWidget(content_);
    // Blocks the new page no longer embeds go.
    for (auto it = embedded_.begin(); it != embedded_.end();) {
        if (it->second && it->second->parentWidget() == this) {
            it->second->deleteLater();
            it = embedded_.erase(it);
        } else {
            ++it;
        }
    }
    if (focusedRow.isEmpty()) return;
    for (QWidget* row : content_->findChildren<QWidget*>())
        if (row->property("settingsRow").toString() == focusedRow) {
            if (auto* field = row->findChild<QLineEdit*>()) {
                field->setFocus();
                if (cursor >= 0) field->setCursorPosition(cursor);
            } else {
                row->setFocus();
            }
            break;
        }
}

void SettingsPageView::redrawRow(size_t section, size_t index, bool valueOnly) {
    QWidget* old = rowWidgets_[section][index];
    const SettingsRow& row = page_.sections[section].rows[index];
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
    QWidget* fresh = rowWidget(row, section, index);
    fresh->setProperty("settingsRow", old->property("settingsRow"));
    if (QLayout* rows = old->parentWidget() ? old->parentWidget()->layout() : nullptr) delete rows->replaceWidget(old, fresh);
    rowWidgets_[section][index] = fresh;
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

QWidget* SettingsPageView::rowWidget(const SettingsRow& row, size_t section, size_t index) {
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
                new SettingsRowTapFilter(widget, [this, section, index] {
                    if (auto press = page_.sections[section].rows[index].press) press();
                });
            break;
        }
        case SettingsRow::Kind::toggle: {
            auto* toggle = new QCheckBox(QString::fromStdString(row.title), content_);
            toggle->setChecked(row.on);
            // The row's action reads the model this view shows now, not the one it was made from.
            connect(toggle, &QCheckBox::toggled, this, [this, section, index](bool on) {
                if (auto toggled = page_.sections[section].rows[index].toggled) toggled(on);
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
            connect(field, &QLineEdit::textEdited, this, [this, section, index](const QString& text) {
                if (auto edited = page_.sections[section].rows[index].edited) edited(text.toStdString());
            });
            connect(field, &QLineEdit::returnPressed, this, [this, section, index] {
                if (auto submitted = page_.sections[section].rows[index].submitted) submitted();
            });
            line->addWidget(field);
            break;
        }
        case SettingsRow::Kind::embedded: {
            widget = embeddedWidget(row.title);
            return widget;
        }
        case SettingsRow::Kind::button: {
            auto* button = new QPushButton(QString::fromStdString(row.title), content_);
            if (row.destructive) {
                QPalette palette = button->palette();
                palette.setColor(QPalette::ButtonText, Qt::red);
                button->setPalette(palette);
            }
            if (row.pressedFrom) {
                if (!origins_) origins_ = std::make_unique<InputOriginTracker>();
                new ButtonClickOrigin(*button, *origins_, [this, section, index](InputOrigin origin) {
                    if (auto pressed = page_.sections[section].rows[index].pressedFrom) pressed(origin);
                });
            } else {
                connect(button, &QPushButton::clicked, this, [this, section, index] {
                    if (auto press = page_.sections[section].rows[index].press) press();
                });
            }
            widget = button;
            break;
        }
        case SettingsRow::Kind::menu: {
            auto* button = new QToolButton(content_);
            button->setText(QString::fromStdString(row.title));
            button->setPopupMode(QToolButton::MenuButtonPopup);
            auto* menu = new QMenu(button);
            for (size_t i = 0; i < row.choices.size(); ++i) {
                QAction* item = menu->addAction(QString::fromStdString(row.choices[i].title));
                item->setEnabled(row.choices[i].enabled);
                connect(item, &QAction::triggered, this, [this, section, index, i] {
                    if (auto chose = page_.sections[section].rows[index].chose) chose(i);
                });
            }
            button->setMenu(menu);
            connect(button, &QToolButton::clicked, this, [this, section, index] {
                if (auto press = page_.sections[section].rows[index].press) press();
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
            connect(slider, &QSlider::valueChanged, this, [this, section, index](int position) {
                if (auto moved = page_.sections[section].rows[index].moved) moved(position);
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
                new ComboPickOrigin(*menu, *origins_, [this, section, index, restore](int picked, InputOrigin origin) {
                    if (picked < 0) return;
                    if (auto chose = page_.sections[section].rows[index].choseFrom) chose(size_t(picked), origin);
                    restore();
                });
            } else {
                connect(menu, &QComboBox::activated, this, [this, section, index, restore](int picked) {
                    if (picked < 0) return;
                    if (auto chose = page_.sections[section].rows[index].chose) chose(size_t(picked));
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
    return widget;
}

}  // namespace velkora
