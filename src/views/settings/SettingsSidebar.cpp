/*
 * Draws the settings side column: a search field, a list that holds either the pages or the search
 * results, a note for a search that found nothing, and a quit button. Typing rebuilds the rows and
 * then works out which one should be selected; a choice in the list goes through `select`, which
 * records it and asks the navigation model to move. The model's observer comes back into the same
 * `select`, so user choices and outside navigation share one path. Rows carry only identifier
 * strings, which are matched against the pages or `results_`, so `results_` has to agree with the
 * rows drawn.
 */
#include "views/settings/SettingsSidebar.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "views/settings/SettingsSymbols.h"
#include "views/qt/ViewStyle.h"

namespace velkora {

namespace {

// Page rows leave this role unset, as do results without a subtitle; reading it then gives an
// empty string, which the delegate takes as a one-line row.
constexpr int kSubtitleRole = Qt::UserRole + 1;
constexpr int kIdentifierRole = Qt::UserRole + 2;
// Whether a result belongs to the page shown: its symbol takes the accent colour, else the secondary.
constexpr int kOnShownPageRole = Qt::UserRole + 3;

// A search result: the symbol, the title and, under it, the page's title in the caption style.
class SearchResultDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints a result row in two passes: the style draws the row's background and state, then the
    // symbol and texts go on top at fixed offsets from the row's edge.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Page rows are drawn as the list draws them; result rows have their own look.
        if (!index.data(kOnShownPageRole).isValid()) return QStyledItemDelegate::paint(painter, option, index);
        const QString subtitle = index.data(kSubtitleRole).toString();
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // Text and icon are emptied in the copy so that the style draws only the background and
        // selection; left in, they would appear a second time under the ones painted below.
        plain.text.clear();
        plain.icon = QIcon();
        const QWidget* widget = option.widget;
        widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
        const QRect area = option.rect.adjusted(6, 2, -6, -2);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const bool onShownPage = index.data(kOnShownPageRole).toBool();
        // Centres the 18-pixel symbol on the row. In a row 38 high starting at y 0, the area spans
        // 2 to 35, its centre is 18 and the symbol starts at 9. The text starts 28 from the area's
        // left, which leaves a gap of 10 after the symbol.
        QRect iconBox(area.left(), area.center().y() - 9, 18, 18);
        icon.paint(painter, iconBox, Qt::AlignCenter, onShownPage ? QIcon::Normal : QIcon::Disabled);
        QRect textBox = area.adjusted(28, 0, 0, 0);
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics metrics(option.font);
        const QString title = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textBox.width());
        if (subtitle.isEmpty()) {
            painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, title);
            painter->restore();
            return;
        }
        // The title rests on the bottom of the upper half and the caption hangs from the top of
        // the lower half, so the two lines meet at the row's middle whatever its height.
        painter->drawText(textBox.adjusted(0, 0, 0, -textBox.height() / 2), Qt::AlignLeft | Qt::AlignBottom, title);
        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        painter->setFont(caption);
        painter->setPen(secondaryTextColor(option.palette));
        painter->drawText(textBox.adjusted(0, textBox.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          QFontMetrics(caption).elidedText(subtitle, Qt::ElideRight, textBox.width()));
        painter->restore();
    }
    // Rows with a subtitle get at least 38 pixels for their two lines; the others keep the height
    // the base delegate gives, and a taller base height wins.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (!index.data(kSubtitleRole).toString().isEmpty()) size.setHeight(std::max(size.height(), 38));
        return size;
    }
};

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The search items are held by address, not copied, so the object behind `settingsSearchItems()`
// must live as long as a sidebar using this catalogue.
SettingsSidebar::Catalogue SettingsSidebar::Catalogue::sender() {
    return {{allSettingsCategories.begin(), allSettingsCategories.end()},
            &settingsSearchItems(),
            kMinimumWidth,
            "Quit Velkora",
            "Quit Velkora entirely \u2014 the same as Quit in its tray menu. Closing just this window keeps Velkora and any "
            "active stream running."};
}

// Builds the widgets from top to bottom, fills the list, and connects the signals last.
// `catalogue` and `quit` are moved from in the initialiser list, so the body must read the members
// instead.
SettingsSidebar::SettingsSidebar(SettingsNavigationModel& navigation, Catalogue catalogue, std::function<void()> quit,
                                 QWidget* parent)
    : QWidget(parent), navigation_(navigation), catalogue_(std::move(catalogue)), quit_(std::move(quit)) {
    setObjectName("settingsSidebar");
    setMinimumWidth(catalogue_.minimumWidth);
    setMaximumWidth(kMaximumWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Search");
    search_->setAccessibleName("Search");
    search_->setClearButtonEnabled(true);
    // The clear button is a tool button that the line edit makes when it is enabled, so this
    // search has to come after the line above.
    for (auto* clear : search_->findChildren<QToolButton*>()) clear->setAccessibleName("Clear");
    search_->setFixedHeight(22);
    auto* searchBox = new QVBoxLayout();
    searchBox->setContentsMargins(12, 10, 12, 8);
    searchBox->addWidget(search_);
    layout->addLayout(searchBox);

    listOrNote_ = new QStackedWidget(this);
    list_ = new QListWidget(listOrNote_);
    list_->setAccessibleName("Settings");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(18, 18));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setItemDelegate(new SearchResultDelegate(list_));
    // Mouse presses in an item view arrive at its viewport, not at the list itself, so the filter
    // is installed there.
    list_->viewport()->installEventFilter(this);
    listOrNote_->addWidget(list_);

    noResults_ = new QWidget(listOrNote_);
    auto* note = new QVBoxLayout(noResults_);
    note->setContentsMargins(8, 24, 8, 0);
    note->setSpacing(6);
    auto* headline = new QLabel("No Results", noResults_);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    headline->setAlignment(Qt::AlignHCenter);
    headline->setAccessibleName(headline->text());
    makeSecondary(headline);
    noResultsDetail_ = new QLabel(noResults_);
    QFont caption = noResultsDetail_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    noResultsDetail_->setFont(caption);
    noResultsDetail_->setWordWrap(true);
    noResultsDetail_->setAlignment(Qt::AlignHCenter);
    makeSecondary(noResultsDetail_);
    note->addWidget(headline);
    note->addWidget(noResultsDetail_);
    note->addStretch(1);
    listOrNote_->addWidget(noResults_);
    // The stretch gives spare height to the list or note alone, which keeps the search field at
    // the top and the quit button at the bottom.
    layout->addWidget(listOrNote_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    quitButton_ = new QPushButton(controlText(catalogue_.quitTitle), this);
    quitButton_->setObjectName("quitVelkora");
    quitButton_->setFlat(true);
    // The label sits at the leading edge, the rest of the row is space that still takes the click.
    quitButton_->setStyleSheet("text-align: left;");
    quitButton_->setIcon(settingsSymbol("power", style()));
    quitButton_->setToolTip(qt(catalogue_.quitToolTip));
    quitButton_->setAccessibleName(qt(catalogue_.quitTitle));
    quitButton_->setAccessibleDescription("Terminates the application, ending any active connection.");
    QPalette quitColours = quitButton_->palette();
    quitColours.setColor(QPalette::ButtonText, secondaryTextColor(quitColours));
    quitButton_->setPalette(quitColours);
    auto* quitBox = new QVBoxLayout();
    quitBox->setContentsMargins(16, 8, 16, 8);
    quitBox->addWidget(quitButton_);
    layout->addLayout(quitBox);
    connect(quitButton_, &QPushButton::clicked, this, [this] {
        if (quit_) quit_();
    });

    // The first fill and selection are done before anything is connected, and `selection_` is
    // assigned directly rather than through `select`, so opening the sidebar navigates nowhere.
    rebuildRows();
    selection_ = resolvedSelection();
    showSelection();

    connect(search_, &QLineEdit::textChanged, this, [this] { searchTextChanged(); });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto chosen = list_->selectedItems();
        // The list never clears a selection by itself here; an empty one means nothing was chosen.
        if (!chosen.isEmpty()) select(itemOf(chosen.front()));
    });
    // Handles a click on the page already shown, which changes no selection and so sends no
    // `itemSelectionChanged`. The comparison uses the page at the time of the press: with page A
    // shown, a click on B may have navigated to B already, and comparing with the current page
    // would count that as a reselect. Search results are ignored here.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* row) {
        const auto item = itemOf(row);
        if (!item || !shownAtPress_) return;
        if (const auto* category = std::get_if<SettingsCategory>(&item->value); category && *category == *shownAtPress_)
            navigation_.reselect(*category);
    });
    navigationToken_ = navigation_.observe([this] {
        // The rows' accent follows the page shown.
        if (searching()) rebuildRows();
        select(resolvedSelection());
    });
}

SettingsSidebar::~SettingsSidebar() = default;

// Notes the page shown before the list reacts to the press. The event is only observed: it is
// passed on, so the list still handles it.
bool SettingsSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) shownAtPress_ = navigation_.current();
    return QWidget::eventFilter(watched, event);
}

bool SettingsSidebar::searching() const { return isSettingsSearch(search_->text().toStdString()); }

// Computes the selection from the current page, the search state, the results and the last picked
// result. Call it after `rebuildRows` when the text has changed, or it would judge by the previous
// results.
std::optional<SidebarItem> SettingsSidebar::resolvedSelection() const {
    return sidebarSelection(navigation_.current(), searching(), results_, pickedID_);
}

void SettingsSidebar::searchTextChanged() {
    // A picked result is remembered while the text changes from one search to another, and
    // forgotten once the field no longer holds a search.
    if (!searching()) pickedID_.reset();
    rebuildRows();
    select(resolvedSelection());
}

// Refills the list for the current text and page. Signals are blocked throughout, because clearing
// and refilling would otherwise report selection changes and could navigate.
void SettingsSidebar::rebuildRows() {
    const QSignalBlocker quiet(list_);
    // One repaint for the new rows, not one per row.
    list_->setUpdatesEnabled(false);
    list_->clear();
    results_ = searchSettings(search_->text().toStdString(), *catalogue_.items);
    if (!searching()) {
        for (SettingsCategory category : catalogue_.pages) {
            auto* row = new QListWidgetItem(settingsSymbol(systemImage(category), style()), qt(title(category)), list_);
            row->setData(kIdentifierRole, qt(SidebarItem{category}.identifier()));
        }
        listOrNote_->setCurrentWidget(list_);
    } else if (results_.empty()) {
        // The text as typed, spaces and all.
        noResultsDetail_->setText(QString::fromUtf8("No settings found for \u201c") + search_->text() + QString::fromUtf8("\u201d"));
        noResultsDetail_->setAccessibleName(noResultsDetail_->text());
        listOrNote_->setCurrentWidget(noResults_);
    } else {
        for (const auto& result : results_) {
            auto* row = new QListWidgetItem(settingsSymbol(result.systemImage, style()), qt(result.title), list_);
            row->setData(kIdentifierRole, qt(SidebarItem{result}.identifier()));
            if (result.subtitle) row->setData(kSubtitleRole, qt(*result.subtitle));
            // Stored even when false: the delegate tells result rows from page rows by whether
            // this role is set at all, and only then looks at its value.
            row->setData(kOnShownPageRole, result.category == navigation_.current());
        }
        listOrNote_->setCurrentWidget(list_);
    }
    // The new rows start unselected, so the recorded selection is put back by identifier. If it
    // has no row in the new list, nothing is highlighted until a caller selects again.
    showSelection();
    list_->setUpdatesEnabled(true);
}

// Turns a row back into its item by comparing identifiers, among the pages or among the results
// depending on the search state. Gives none when nothing matches; `row` must not be null.
std::optional<SidebarItem> SettingsSidebar::itemOf(const QListWidgetItem* row) const {
    const std::string identifier = row->data(kIdentifierRole).toString().toStdString();
    if (!searching()) {
        for (SettingsCategory category : catalogue_.pages)
            if (SidebarItem{category}.identifier() == identifier) return SidebarItem{category};
        return std::nullopt;
    }
    for (const auto& result : results_)
        if (SidebarItem{result}.identifier() == identifier) return SidebarItem{result};
    return std::nullopt;
}

// The one place where a selection changes. An equal item returns at once, and `selection_` and
// `pickedID_` are set before `navigate`, so an observer called during that navigation already
// finds the new state and does not navigate round again. An empty item clears the highlight and
// leaves the page as it is.
void SettingsSidebar::select(std::optional<SidebarItem> item) {
    if (item == selection_) return;
    selection_ = item;
    showSelection();
    if (!item) return;
    if (const auto* result = std::get_if<SettingsSearchItem>(&item->value)) {
        pickedID_ = result->id;
        navigation_.navigate(result->category, result->id);
    } else {
        navigation_.navigate(std::get<SettingsCategory>(item->value));
    }
}

// Makes the list match `selection_` without telling anyone: with the list's signals blocked, the
// highlight moves but the selection handler does not run.
void SettingsSidebar::showSelection() {
    const QSignalBlocker quiet(list_);
    list_->clearSelection();
    if (!selection_) return;
    const QString identifier = qt(selection_->identifier());
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(kIdentifierRole).toString() == identifier) {
            list_->item(i)->setSelected(true);
            // Moves the list's current item along, so that arrow keys continue from the
            // highlighted row; `NoUpdate` leaves the selection just made untouched.
            list_->setCurrentItem(list_->item(i), QItemSelectionModel::NoUpdate);
        }
}

}  // namespace velkora
