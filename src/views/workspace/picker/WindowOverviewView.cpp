/*
 * Draws the window picker over its parent widget and keeps it in step with the shared model. Model
 * notifications, search edits and the start or failed end of a drag lead to refresh(), which
 * searches the catalog and updates the lists, the progress box and the dialogs; clicks go the
 * other way, into model calls. Cards, rows and hidden-tile buttons are replaced rather than
 * updated, so refresh() leaves the lists alone while a button is down and eventFilter() queues
 * another refresh once the press ends. The choice and failure dialogs carry the round number of
 * their opening, so closing an old one doesn't cancel a newer opening.
 */
#include "views/workspace/picker/WindowOverviewView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "views/qt/ViewStyle.h"
#include "views/receiver/PerfOverlayViews.h"
#include "views/workspace/picker/AppOpeningDialogs.h"
#include "views/workspace/picker/PickerDragSource.h"
#include "views/workspace/picker/PickerTexts.h"
#include "views/workspace/picker/WorkspacePresetsView.h"

namespace velkora {

namespace {

constexpr int kCardWidth = 200;
constexpr int kAppIconSize = 24;
// Upper bound on one icon request: with 40 apps listed, the bundle IDs of the first 24 are sent.
constexpr size_t kIconRequestCount = 24;
// The windows of the picker whose stills are never the ones dropped for newer ones: its first screenfuls.
constexpr size_t kPriorityStills = 24;
const QColor kHighlight = QColor::fromRgbF(0.5f, 0.7f, 1.0f);
const QColor kBadgeBackground = QColor::fromRgbF(0.11f, 0.11f, 0.11f, 0.8f);

// A grey of the given level: whiteAt(0.12) is nearly black, whiteAt(1, 0.7) is white at 70 percent
// opacity.
QColor whiteAt(double level, double opacity = 1) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(opacity));
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The text format is fixed to plain because QLabel otherwise guesses it, and an app name or title
// containing something like <b> would be rendered as markup. The colour goes into a copy of the
// palette, so the label's other colours stay.
QLabel* plainLabel(QWidget* parent, const QString& text, QColor color) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* sectionHeader(QWidget* parent, const QString& text) {
    QLabel* label = plainLabel(parent, text, whiteAt(1, 0.7));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(0, 8, 0, 0);
    return label;
}

// The short form painted on the card. It tests in the same order as stateText, the spoken form, so
// a window that is both minimized and in the strip is called minimized in both.
std::optional<QString> badgeText(const CatalogWindowItem& window) {
    if (window.minimized) return QStringLiteral("Minimized");
    if (window.inStageStrip) return QStringLiteral("In Strip");
    return std::nullopt;
}

std::optional<QString> stateText(const CatalogWindowItem& window) {
    if (window.minimized) return QStringLiteral("Minimized");
    if (window.inStageStrip) return QStringLiteral("In the side strip, picture paused");
    return std::nullopt;
}

// True while the opening still runs by itself. Choosing and Failed are left out because they need
// an answer from the person and have dialogs of their own. The progress box, the disabled app row
// and dismissed() all rely on this split.
bool progressPhase(const WorkspaceAppOpening& opening) {
    return std::holds_alternative<WorkspaceAppOpening::AwaitingControl>(opening.phase) ||
           std::holds_alternative<WorkspaceAppOpening::Launching>(opening.phase) ||
           std::holds_alternative<WorkspaceAppOpening::WaitingForWindow>(opening.phase);
}

}  // namespace

WorkspaceAppIcon::WorkspaceAppIcon(QWidget* parent, QImage icon, std::string name, double size, QColor tint, bool fileManager)
    : QWidget(parent), icon_(std::move(icon)), name_(std::move(name)), size_(size), tint_(tint), fileManager_(fileManager) {
    setFixedSize(int(size), int(size));
    // Presses pass through the icon to the row beneath it, so clicking or dragging on the icon
    // works like anywhere else on the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// No initial means no letter tile; paintEvent then falls through to the theme icon.
std::optional<QString> WorkspaceAppIcon::letter(const std::string& name) {
    auto initial = appInitial(name);
    if (!initial) return std::nullopt;
    return qs(*initial);
}

void WorkspaceAppIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, size_, size_);
    // The sources are tried in order and each one that applies returns: the received icon, the
    // drawn folder for the file manager, the tinted initial, and at last a generic theme icon.
    if (!icon_.isNull()) {
        painter.drawImage(box, icon_);
        return;
    }
    if (fileManager_) {
        QLinearGradient shade(box.topLeft(), box.bottomLeft());
        shade.setColorAt(0, QColor::fromRgbF(0.36f, 0.72f, 1.0f));
        shade.setColorAt(1, QColor::fromRgbF(0.13f, 0.45f, 0.95f));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(box, size_ * 0.22, size_ * 0.22);
        // A folder, 0.55 of the icon wide, in its middle: the tab, then the body.
        const double w = size_ * 0.55, h = w * 0.78;
        const QRectF folder((size_ - w) / 2, (size_ - h) / 2, w, h);
        const double r = w * 0.08;
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(folder.left(), folder.top(), w * 0.45, h * 0.3), r, r);
        painter.drawRoundedRect(QRectF(folder.left(), folder.top() + h * 0.15, w, h * 0.85), r, r);
        return;
    }
    QColor fill = tint_;
    // The fill is a faint copy of the tint; tint_ itself stays at full strength for the letter
    // drawn on it.
    fill.setAlphaF(0.16f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, size_ * 0.22, size_ * 0.22);
    if (auto shown = letter(name_)) {
        QFont font = painter.font();
        font.setPointSizeF(letterPointSize(size_));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(tint_);
        painter.drawText(box, Qt::AlignCenter, *shown);
        return;
    }
    const double edge = size_ * 0.45;
    // The second theme icon is used when the theme lacks the first. QIcon paints into whole
    // pixels, so the centred box is rounded: at size 24 it is 10.8 wide and begins at 6.6.
    QIcon::fromTheme(QStringLiteral("window-new"), QIcon::fromTheme(QStringLiteral("application-x-executable")))
        .paint(&painter, QRectF((size_ - edge) / 2, (size_ - edge) / 2, edge, edge).toRect());
}

OverviewCard::OverviewCard(QWidget* parent, const CatalogWindowItem& window, QImage still, QImage icon, bool current,
                           std::function<void()> onPick, std::function<void()> onAdd)
    : QAbstractButton(parent), window_(window), still_(std::move(still)), icon_(std::move(icon)), current_(current) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(announcement(window_));
    setAccessibleDescription(current_ ? QStringLiteral("Showing") : QString());
    // onPick is called without a test, so it must hold a function. onAdd may be empty, and then
    // the card has no Add button.
    connect(this, &QAbstractButton::clicked, this, [onPick = std::move(onPick)] { onPick(); });
    if (onAdd) {
        // A child of the card that takes its own presses, so clicking Add doesn't also pick the
        // card.
        add_ = new QPushButton(QStringLiteral("Add"), this);
        add_->setAccessibleName("Add " + qs(window_.app) + " as a new tile");
        connect(add_, &QPushButton::clicked, this, [onAdd = std::move(onAdd)] { onAdd(); });
    }
}

// The card paints its text itself, so this string is what assistive tools get. A minimized window
// of Notes without a title reads "Notes: untitled window, Minimized".
QString OverviewCard::announcement(const CatalogWindowItem& window) {
    QString text = qs(window.app) + ": " + (window.title.empty() ? QStringLiteral("untitled window") : qs(window.title));
    if (auto state = stateText(window)) text += ", " + *state;
    return text;
}

// A 16:10 picture plus 48 for the name lines: 200 / 1.6 + 48 gives 200 by 173. paintEvent uses the
// same ratio, so the two have to change together.
QSize OverviewCard::sizeHint() const { return {kCardWidth, int(kCardWidth / 1.6) + 48}; }

void OverviewCard::resizeEvent(QResizeEvent*) {
    // No layout holds the Add button, so it is put back 6 from the top right corner on each
    // resize.
    if (add_) add_->move(width() - add_->sizeHint().width() - 6, 6);
}

void OverviewCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Pulled in by 1 on each side so that the outline, 2 wide and centred on its path, isn't cut
    // off by the widget's edge.
    const QRectF whole = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath outline;
    outline.addRoundedRect(whole, 12, 12);
    painter.fillPath(outline, whiteAt(0.12));
    // The clip keeps the picture inside the rounded corners. It has to be gone before the outline
    // is drawn at the end, or the outer half of that line would be clipped away.
    painter.save();
    painter.setClipPath(outline);
    const QRectF pictureBox(whole.left(), whole.top(), whole.width(), whole.width() / 1.6);
    painter.fillRect(pictureBox, whiteAt(0.17));
    if (!still_.isNull()) {
        // The whole still is kept visible, with bars where the shapes differ. In a 198 by 123.75
        // box, a 1600 by 900 still becomes 198 by about 111.4 and leaves about 6.2 above and
        // below.
        QSizeF fitted = QSizeF(still_.size()).scaled(pictureBox.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(pictureBox.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), still_);
    } else if (!icon_.isNull()) {
        // Stands in until a still has arrived: the app's icon, 40 by 40, in the middle of the
        // picture area. With neither, the plain grey box remains.
        painter.drawImage(QRectF(pictureBox.center() - QPointF(20, 20), QSizeF(40, 40)), icon_);
    }
    if (auto badge = badgeText(window_)) {
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter.setFont(font);
        // Measured with the painter's current font, so the smaller font must be set before this.
        // The plate adds 6 on each side and 2 above and below the text, and its lower edge ends 6
        // above the picture's.
        const QRectF text = painter.boundingRect(QRectF(), Qt::AlignLeft, *badge);
        const QRectF plate(pictureBox.left() + 6, pictureBox.bottom() - 6 - text.height() - 4, text.width() + 12,
                           text.height() + 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kBadgeBackground);
        painter.drawRoundedRect(plate, 6, 6);
        painter.setPen(Qt::white);
        painter.drawText(plate, Qt::AlignCenter, *badge);
        painter.setFont(this->font());
    }
    painter.restore();
    // The name line.
    QRectF line(whole.left() + 8, pictureBox.bottom() + 8, whole.width() - 16, whole.bottom() - pictureBox.bottom() - 16);
    // The icon and its gap take 24 from the text's width: on a card 200 wide, 182 becomes 158.
    // Both elisions below use the width left after this.
    if (!icon_.isNull()) {
        painter.drawImage(QRectF(line.left(), line.center().y() - 9, 18, 18), icon_);
        line.setLeft(line.left() + 24);
    }
    // A titled window shows its title above and its app below. An untitled one shows just the app
    // name, centred in the height, so the same name doesn't appear twice.
    const bool titled = !window_.title.empty();
    painter.setPen(Qt::white);
    const QString first = fontMetrics().elidedText(qs(titled ? window_.title : window_.app), Qt::ElideRight, int(line.width()));
    painter.drawText(line, (titled ? Qt::AlignTop : Qt::AlignVCenter) | Qt::AlignLeft, first);
    if (titled) {
        painter.setPen(whiteAt(1, 0.6));
        painter.drawText(line, Qt::AlignBottom | Qt::AlignLeft,
                         fontMetrics().elidedText(qs(window_.app), Qt::ElideRight, int(line.width())));
    }
    painter.setBrush(Qt::NoBrush);
    // The outline is drawn for other cards too, but transparent, so only the window already in the
    // layout stands out.
    painter.setPen(QPen(current_ ? kHighlight : QColor(Qt::transparent), 2));
    painter.drawPath(outline);
}

PickerAppRow::PickerAppRow(QWidget* parent, const WorkspacePickerSearch::AppToOpen& app, QImage icon)
    : QAbstractButton(parent), app_(app) {
    // The icon is a child widget and paints itself; paintEvent below leaves room for it by
    // starting the text at 8 + 24 + 10 = 42.
    icon_ = new WorkspaceAppIcon(this, std::move(icon), app_.name, kAppIconSize, Qt::white, app_.fileManager);
    icon_->move(8, 8);
    setObjectName(qs("pickerOpenApp." + app_.bundleID));
    setAccessibleName(qs(app_.name) + (app_.running ? QStringLiteral(", open with no window to show") : QString()));
    setAccessibleDescription(QStringLiteral("Asks before opening it on the other computer"));
    setCursor(Qt::PointingHandCursor);
}

// 24 + 16 = 40 high, or 46 for a running app, whose row has a second line of text.
QSize PickerAppRow::sizeHint() const { return {320, kAppIconSize + 16 + (app_.running ? 6 : 0)}; }

void PickerAppRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fades the painted parts of a disabled row, which rebuildList uses for the app that is being
    // opened right now.
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAt(0.12));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    const QString open = QStringLiteral("Open\u2026");
    QFont bold = font();
    bold.setBold(true);
    // Measured in bold because the word is drawn in bold; the regular width would let a long app
    // name run into it. With a row 320 wide and a word 40 wide, the name gets 320 - 42 - 40 - 16 =
    // 222.
    const int openWidth = QFontMetrics(bold).horizontalAdvance(open);
    const QRect text(8 + kAppIconSize + 10, 4, width() - (8 + kAppIconSize + 10) - openWidth - 16, height() - 8);
    painter.setPen(Qt::white);
    painter.drawText(text, (app_.running ? Qt::AlignTop : Qt::AlignVCenter) | Qt::AlignLeft,
                     fontMetrics().elidedText(qs(app_.name), Qt::ElideRight, text.width()));
    if (app_.running) {
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        painter.setFont(small);
        painter.setPen(whiteAt(1, 0.6));
        painter.drawText(text, Qt::AlignBottom | Qt::AlignLeft, QStringLiteral("Open, with no window to show"));
    }
    painter.setFont(bold);
    painter.setPen(kHighlight);
    painter.drawText(QRect(width() - openWidth - 8, 0, openWidth, height()), Qt::AlignVCenter | Qt::AlignRight, open);
}

// Builds the widgets once; refresh() afterwards fills, shows or hides them. The model must not be
// null and sessionConnected must hold a function, as both are used without a test. The functions
// in Actions may be empty.
WindowOverviewView::WindowOverviewView(QWidget* parent, std::shared_ptr<WindowPickerSource> model, Actions actions,
                                       std::string senderName, std::function<bool()> sessionConnected)
    : QWidget(parent),
      model_(std::move(model)),
      actions_(std::move(actions)),
      senderName_(std::move(senderName)),
      sessionConnected_(std::move(sessionConnected)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, whiteAt(0.06, 0.97));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAccessibleName(QStringLiteral("Window picker"));
    // aside_ is set before refresh(), which reads it to hide the picker during the drag. It is
    // cleared whether or not the drop landed; left set, it would keep the picker hidden the next
    // time it is opened.
    dragSource_ = new PickerDragSource(this, model_,
                                       {[this] {
                                            aside_ = true;
                                            refresh();
                                        },
                                        [this](bool landed) {
                                            aside_ = false;
                                            if (landed) closePicker();
                                            else refresh();
                                        }});

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);

    auto* header = new QHBoxLayout;
    title_ = plainLabel(this, QString(), Qt::white);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    header->addWidget(title_);
    header->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    connect(done_, &QPushButton::clicked, this, [this] { closePicker(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is on the picker or one of its children, such as the search
    // field, and leaves the key alone when the focus is elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { closePicker(); });
    header->addWidget(done_);
    stack->addLayout(header);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search windows and apps"));
    search_->setObjectName(QStringLiteral("windowPickerSearch"));
    search_->setAccessibleName(QStringLiteral("Search windows and apps"));
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    stack->addWidget(search_);

    auto* desktop = new QHBoxLayout;
    desktop->setSpacing(8);
    desktop->addWidget(plainLabel(this, QStringLiteral("Full Desktop:"), whiteAt(1, 0.7)));
    mirror_ = new QPushButton(QStringLiteral("Mirror"), this);
    extend_ = new QPushButton(QStringLiteral("Extend"), this);
    connect(mirror_, &QPushButton::clicked, this, [this] {
        // The picker closes first, so the mode change starts after the model has been told to
        // cancel the app opening and forget the tile to replace.
        closePicker();
        if (actions_.onMirror) actions_.onMirror();
    });
    connect(extend_, &QPushButton::clicked, this, [this] {
        closePicker();
        if (actions_.onExtend) actions_.onExtend();
    });
    desktop->addWidget(mirror_);
    desktop->addWidget(extend_);
    desktop->addStretch(1);
    stack->addLayout(desktop);

    presets_ = new WorkspacePresetsView(this, [this](WorkspacePreset preset) { model_->applyPreset(preset); });
    stack->addWidget(presets_);

    hiddenHeader_ = plainLabel(this, QStringLiteral("Hidden on this screen"), whiteAt(1, 0.7));
    QFont hiddenFont = hiddenHeader_->font();
    hiddenFont.setWeight(QFont::DemiBold);
    hiddenHeader_->setFont(hiddenFont);
    stack->addWidget(hiddenHeader_);
    hiddenStrip_ = new QScrollArea(this);
    hiddenStrip_->setObjectName(QStringLiteral("pickerHiddenTiles"));
    hiddenStrip_->setFrameShape(QFrame::NoFrame);
    hiddenStrip_->setWidgetResizable(true);
    hiddenStrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hiddenStrip_->setAutoFillBackground(false);
    // The area and its viewport each paint a background of their own; both are turned off so that
    // the picker's dark colour shows through.
    hiddenStrip_->viewport()->setAutoFillBackground(false);
    auto* hiddenList = new QWidget;
    hiddenList->setAutoFillBackground(false);
    hiddenRow_ = new QHBoxLayout(hiddenList);
    hiddenRow_->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item of the row. rebuildHidden() inserts the buttons in front of
    // it, which keeps them to the left.
    hiddenRow_->addStretch(1);
    hiddenStrip_->setWidget(hiddenList);
    stack->addWidget(hiddenStrip_);

    progress_ = new QWidget(this);
    progress_->setObjectName(QStringLiteral("pickerAppOpening"));
    progress_->setAutoFillBackground(true);
    QPalette boxPalette = progress_->palette();
    boxPalette.setColor(QPalette::Window, whiteAt(0.14));
    progress_->setPalette(boxPalette);
    auto* box = new QHBoxLayout(progress_);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(10);
    auto* spinner = new QProgressBar(progress_);
    // A range from 0 to 0 turns the bar into a busy indicator, as the length of an opening isn't
    // known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(40);
    box->addWidget(spinner);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    progressStatus_ = plainLabel(progress_, QString(), Qt::white);
    progressHint_ = plainLabel(progress_, QString(), whiteAt(1, 0.7));
    lines->addWidget(progressStatus_);
    lines->addWidget(progressHint_);
    box->addLayout(lines);
    box->addStretch(1);
    progressCancel_ = new QPushButton(QStringLiteral("Cancel"), progress_);
    connect(progressCancel_, &QPushButton::clicked, this, [this] { model_->cancelAppOpening(); });
    box->addWidget(progressCancel_);
    stack->addWidget(progress_);

    status_ = plainLabel(this, QString(), whiteAt(1, 0.7));
    status_->setWordWrap(true);
    stack->addWidget(status_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setAutoFillBackground(false);
    list_ = new QWidget;
    list_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(10);
    windowsHeader_ = sectionHeader(list_, QStringLiteral("Open Windows"));
    listLayout_->addWidget(windowsHeader_);
    sharing_ = new QWidget(list_);
    auto* sharingRow = new QHBoxLayout(sharing_);
    sharingRow->setContentsMargins(0, 0, 0, 0);
    sharingRow->setSpacing(8);
    sharedNote_ = plainLabel(sharing_, QString(), whiteAt(1, 0.7));
    sharedNote_->setWordWrap(true);
    sharingRow->addWidget(sharedNote_, 1);
    shareMore_ = new QPushButton(sharing_);
    connect(shareMore_, &QPushButton::clicked, this, [this] { model_->askForMoreWindows(); });
    sharingRow->addWidget(shareMore_, 0, Qt::AlignTop);
    // Stays hidden until a catalog says that its list is limited to the windows the owner shares.
    sharing_->hide();
    listLayout_->addWidget(sharing_);
    grid_ = new QWidget(list_);
    gridLayout_ = new FlowLayout(12, 12, grid_);
    listLayout_->addWidget(grid_);
    appsSection_ = new QWidget(list_);
    appsLayout_ = new QVBoxLayout(appsSection_);
    appsLayout_->setContentsMargins(0, 0, 0, 0);
    appsLayout_->setSpacing(6);
    appsLayout_->addWidget(sectionHeader(appsSection_, QStringLiteral("Apps to Open")));
    appsNote_ = plainLabel(appsSection_, QString(), whiteAt(1, 0.6));
    appsNote_->setWordWrap(true);
    appsLayout_->addWidget(appsNote_);
    moreNote_ = plainLabel(appsSection_, QString(), whiteAt(1, 0.6));
    moreNote_->setContentsMargins(0, 2, 0, 0);
    // Must stay the last item of appsLayout_: rebuildList() inserts the rows directly above it by
    // counting from the end.
    appsLayout_->addWidget(moreNote_);
    listLayout_->addWidget(appsSection_);
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    stack->addWidget(scroll_, 1);

    // The picker covers its parent without being in a layout, so it takes the size here and
    // follows later resizes through the event filter.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // Registered last because refresh() touches the widgets built above. The direct call draws the
    // present state without waiting for the first change.
    observer_ = model_->observe([this] { refresh(); });
    refresh();
}

// The observer captures this, so it must be removed before the view is gone.
WindowOverviewView::~WindowOverviewView() { model_->unobserve(observer_); }

// Serves two kinds of watched object: the parent, whose size the picker follows, and the button
// whose press is holding back a rebuild of the lists. The events are passed on, so the button
// still gets its release.
bool WindowOverviewView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    const auto type = event->type();
    if (held_ && watched == held_.data() &&
        (type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease || type == QEvent::Hide)) {
        // The watch ends before the refresh is queued, so one press leads to one postponed redraw.
        // Hide counts as an end too, because a button hidden while pressed may get no release.
        held_->removeEventFilter(this);
        held_ = nullptr;
        // After the release has reached the button, so its click lands first.
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// Needs a live session, permission for input and control actually granted. It is worked out anew
// on each call because any of the three can change while the picker is open.
bool WindowOverviewView::haveControl() const {
    return sessionConnected_() && model_->sessionInputAllowed() && model_->sessionControlState() == SessionInputWireState::allowed;
}

// Looks through all descendants, so cards, app rows, Add buttons and the buttons of dialogs
// parented to this view count as well.
QAbstractButton* WindowOverviewView::heldButton() const {
    for (auto* button : findChildren<QAbstractButton*>())
        if (button->isDown()) return button;
    return nullptr;
}

void WindowOverviewView::pickCard(const CatalogWindowItem& window) {
    // The pick may already have closed the overview, so its state is read again afterwards and not
    // assumed.
    model_->placePickedWindow(window);
    // A window floated by the pick closes the picker as any pick does; one waiting for the person to
    // leave Extend keeps it open.
    if (model_->overviewOpen() && !model_->leaveExtendRequest()) closePicker();
}

// The common way out for Done, Escape, a landed drop and most choices. It only changes the model;
// the view itself hides in refresh(), once overviewOpen() is false.
void WindowOverviewView::closePicker() {
    model_->cancelAppOpening();
    model_->setOverviewOpen(false);
    model_->setReplacingTile(std::nullopt);
}

QString WindowOverviewView::title() const { return title_->text(); }

std::optional<QString> WindowOverviewView::statusLine() const {
    // isHidden() asks whether the label itself was hidden, so the answer holds even while the
    // picker or its parent isn't on screen. The other accessors below use it for the same reason.
    if (status_->isHidden()) return std::nullopt;
    return status_->text();
}

QString WindowOverviewView::appsNote() const { return appsSection_->isHidden() ? QString() : appsNote_->text(); }

QString WindowOverviewView::moreNote() const {
    return appsSection_->isHidden() || moreNote_->isHidden() ? QString() : moreNote_->text();
}

bool WindowOverviewView::windowsHeaderShown() const { return !windowsHeader_->isHidden(); }

WorkspacePresetsView* WindowOverviewView::presets() const { return presets_->isHidden() ? nullptr : presets_; }

// Null when the window has no such button. The pointer lasts until the next rebuildList(), which
// replaces the buttons, so it isn't meant to be kept.
QPushButton* WindowOverviewView::showOnSenderButton(uint32_t window) const {
    auto found = showButtons_.find(window);
    return found == showButtons_.end() ? nullptr : found->second;
}

QPushButton* WindowOverviewView::fullScreenButton(uint32_t window) const {
    auto found = fullScreenButtons_.find(window);
    return found == fullScreenButtons_.end() ? nullptr : found->second;
}

std::optional<std::pair<QString, QString>> WindowOverviewView::progressLines() const {
    if (progress_->isHidden()) return std::nullopt;
    return std::pair{progressStatus_->text(), progressHint_->text()};
}

QImage WindowOverviewView::picture(const SharedPicture& shared) {
    // An absent or empty picture becomes a null QImage, which the cards and icons treat as a
    // reason to draw their substitute.
    if (!shared || shared->width <= 0 || shared->height <= 0) return {};
    auto found = images_.find(shared.get());
    if (found != images_.end()) return found->second;
    // This image only borrows the bytes, with 4 per pixel and no padding: a picture 320 wide has
    // rows of 1280 bytes. copy() gives the stored image its own memory, so it doesn't depend on
    // the shared buffer staying alive.
    QImage image(shared->rgba.data(), shared->width, shared->height, shared->width * 4, QImage::Format_RGBA8888);
    return images_[shared.get()] = image.copy();
}

// Brings the whole view in line with the model and may be called at any time. The order matters:
// visibility first, then the search, then what depends on its result, and the dialogs last.
void WindowOverviewView::refresh() {
    const bool open = model_->overviewOpen();
    setVisible(open && !aside_);
    // Out of the way of a drag: drawn again when it comes back.
    if (open && aside_) return;
    if (!open) {
        // The next opening then counts as new, which clears the old search and asks for the icons
        // again.
        wasOpen_ = false;
        // Dialogs don't outlast the picker. The confirmation is cancelled here; for the other two,
        // overviewOpen() being false makes their update functions report that nothing is to be
        // presented.
        if (confirmation_) confirmation_->done(QMessageBox::Cancel);
        updateChoice();
        updateFailure();
        return;
    }
    // Keeps the picker above sibling widgets that were created or raised since the last redraw.
    raise();
    title_->setText(model_->replacingTile() ? QStringLiteral("Choose a window for this tile")
                                            : qs("Windows on " + senderName_));

    // Each opening lists every window again: a search left from the last one would hide them.
    if (!wasOpen_ && !search_->text().isEmpty()) {
        // Clearing the field would emit textChanged and start a second refresh() inside this one.
        // The query is read just after, so this pass already uses the empty text.
        const QSignalBlocker quiet(search_);
        search_->clear();
    }
    const std::string query = search_->text().toStdString();
    const auto& catalog = model_->catalog();
    // Before the first catalog arrives the search runs on empty lists, so the code below needs no
    // separate case for it.
    const WorkspacePickerSearch::Result result = WorkspacePickerSearch::search(
        query, catalog ? catalog->windows : std::vector<CatalogWindowItem>{},
        catalog ? catalog->apps : std::vector<CatalogAppItem>{}, model_->apps());

    // The stills of the first windows offered stay however many others come.
    std::vector<uint32_t> first;
    for (size_t k = 0; k < result.windows.size() && k < kPriorityStills; ++k) first.push_back(result.windows[k].id);
    model_->setThumbnailPriority(std::move(first));
    // The icons of the first apps offered are asked for on opening and whenever that list changes.
    std::vector<std::string> icons;
    for (size_t k = 0; k < result.apps.size() && k < kIconRequestCount; ++k) icons.push_back(result.apps[k].bundleID);
    // A redraw with the same first apps sends nothing, while a search that changes them does. An
    // empty list is remembered but not requested.
    if (!wasOpen_ || icons != iconList_) {
        iconList_ = icons;
        if (!icons.empty()) model_->requestIcons(icons);
    }
    wasOpen_ = true;

    // The fields are filled by position in the order StatusFacts declares them. Five of them are
    // bools, so a swapped pair would still compile and show the wrong message.
    const auto message = PickerTexts::statusMessage(
        {catalog.has_value(), catalog && catalog->unavailable, catalog && catalog->needsX11Session, !result.windows.empty(),
         !result.apps.empty(), query},
        senderName_);
    status_->setVisible(message.has_value());
    if (message) status_->setText(qs(*message));
    const bool shared = catalog && catalog->sharedWindows && !catalog->unavailable;
    sharing_->setVisible(shared);
    if (shared) {
        // Counts the catalog's windows, not the search result: with 5 shared and 2 matching, the
        // note still says 5.
        const QString note = qs(PickerTexts::sharedWindowsNote(catalog->windows.size(), senderName_));
        sharedNote_->setText(note);
        sharedNote_->setAccessibleName(note);
        const QString label = qs(PickerTexts::shareMoreLabel(model_->askingForMoreWindows(), senderName_));
        shareMore_->setText(label);
        shareMore_->setAccessibleName(label);
        // One question at a time: the button is disabled until the answer to the last one is in.
        shareMore_->setEnabled(!model_->askingForMoreWindows());
    }

    presets_->setVisible(model_->windowMode());
    if (model_->windowMode()) presets_->showFor(model_->capacity(), int(model_->layout().tiles.size()));
    // A hidden button drops the press it holds and its replacement never saw it, so a click would be lost:
    // the lists stay as they are until the press is over.
    if (auto* held = heldButton()) {
        // The filter follows the button that is down now, and a further refresh during the same
        // press doesn't install it again. Its release brings the rebuild that is skipped here.
        if (held != held_) {
            if (held_) held_->removeEventFilter(this);
            held_ = held;
            held->installEventFilter(this);
        }
    } else {
        rebuildHidden();
        rebuildList(result);
    }
    // These run even while a button is held, since they touch neither the lists nor their buttons.
    updateProgress();
    updateChoice();
    updateFailure();
}

void WindowOverviewView::rebuildHidden() {
    std::vector<std::pair<std::string, QString>> shown;
    for (const std::string& tile : model_->stacked()) {
        auto record = model_->remoteTile(tile);
        // A hidden tile without a record or an app name still gets a button, so it can be brought
        // back.
        shown.emplace_back(tile, record && !record->app.empty() ? qs(record->app) : QStringLiteral("Window"));
    }
    hiddenHeader_->setVisible(!shown.empty());
    hiddenStrip_->setVisible(!shown.empty());
    // Unlike the main list, this row is rebuilt only when a tile or its name changed, which keeps
    // the buttons and their focus through other redraws. The visibility is set before this return.
    if (shown == hiddenShown_) return;
    hiddenShown_ = shown;
    // A button may be the one whose press brought this redraw: it goes once its press is over.
    for (auto* button : hiddenButtons_) {
        hiddenRow_->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    hiddenButtons_.clear();
    for (const auto& [tile, name] : shown) {
        auto* button = new QPushButton(name, hiddenStrip_->widget());
        // The tile's ID is copied into the handler, as the loop variable refers to a local list
        // that is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, tile = tile] {
            model_->swapTiles(tile);
            closePicker();
        });
        // Goes in just before the trailing stretch. With the stretch alone, count() - 1 is 0; the
        // next button gets 1, so the order of the list is kept.
        hiddenRow_->insertWidget(hiddenRow_->count() - 1, button);
        hiddenButtons_.push_back(button);
    }
}

// Replaces the cards and app rows with those of the given search result. refresh() calls it only
// when no button is down, because hiding a pressed button would lose its click.
void WindowOverviewView::rebuildList(const WorkspacePickerSearch::Result& result) {
    // A card or row may be the one whose press brought this redraw: it goes once its press is over.
    for (auto* cell : cells_) {
        gridLayout_->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    // The cards and buttons are children of the cells just discarded, so the lookups into them are
    // emptied in the same step and hold no pointer to a deleted widget.
    cells_.clear();
    cards_.clear();
    showButtons_.clear();
    fullScreenButtons_.clear();
    for (auto* row : appRows_) {
        appsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    appRows_.clear();

    const WorkspaceLayout& layout = model_->layout();
    const int tiles = int(layout.tiles.size());
    // Adding needs a layout with at least one tile and a free place, and no tile waiting to be
    // replaced. With a capacity of 4, 1 to 3 tiles offer Add, while 0 and 4 don't. A capacity of 0
    // is taken as 1, which no tile count satisfies.
    const bool canAdd = !model_->replacingTile() && tiles >= 1 && tiles < std::max(model_->capacity(), 1);
    const auto& pictures = model_->pictures();
    auto iconOf = [&](const std::string& bundle) {
        auto found = pictures.icons().find(bundle);
        return found == pictures.icons().end() ? QImage() : picture(found->second);
    };
    for (const auto& window : result.windows) {
        bool current = false;
        // A tile may have no source, so that is checked before its window is compared. One
        // matching tile is enough to mark the card.
        for (const auto& [id, tile] : layout.tiles) current = current || (tile.source && tile.source->windowID == window.id);
        auto still = pictures.thumbnails().find(window.id);
        std::function<void()> add;
        // Holds the model and its own copy of the window, so the handler depends neither on this
        // view nor on the search result, which is gone after the redraw.
        if (canAdd) add = [model = model_, window] { model->pickWindow(window, true); };
        auto* cell = new QWidget(grid_);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* card = new OverviewCard(cell, window, still == pictures.thumbnails().end() ? QImage() : picture(still->second),
                                      iconOf(window.bundleID), current,
                                      [this, window] { pickCard(window); }, std::move(add));
        dragSource_->watch(card, WorkspaceDrag::Window{window});
        column->addWidget(card);
        // No value means no button for this window. The bool inside only chooses the button's
        // title.
        if (auto requestFirst = model_->showOnSenderOffer(window)) {
            auto* show = new QPushButton(qs(WorkspaceSenderActions::showOnSenderButtonTitle(*requestFirst)), cell);
            connect(show, &QPushButton::clicked, this,
                    [model = model_, window] { model->showWindowOnSender(window, std::nullopt); });
            column->addWidget(show, 0, Qt::AlignHCenter);
            showButtons_[window.id] = show;
        }
        // Entries that stand for something other than a window, such as displays, don't get this
        // button. Neither does a window without a bundle ID, because the request names the app by
        // it.
        if (WorkspaceSource::kindOf(window.id) == WorkspaceSource::Kind::window && !window.bundleID.empty()) {
            // The window's app alone, full screen here, until Exit brings the layout back.
            auto* alone = new QPushButton(QStringLiteral("Full Screen"), cell);
            alone->setAccessibleName(qs("Open " + window.app + " full screen"));
            alone->setToolTip(QStringLiteral("Shows this app alone, full screen on this computer"));
            connect(alone, &QPushButton::clicked, this,
                    [model = model_, window] { model->requestAppFirst(window.bundleID, window.app, false); });
            column->addWidget(alone, 0, Qt::AlignHCenter);
            fullScreenButtons_[window.id] = alone;
        }
        gridLayout_->addWidget(cell);
        cell->show();
        cells_.push_back(cell);
        cards_.push_back(card);
    }
    // The heading separates the windows from the apps, so it is shown only when both are listed.
    windowsHeader_->setVisible(!result.windows.empty() && !result.apps.empty());
    grid_->setVisible(!result.windows.empty());

    // Shown even without a row when more apps match, so that the note about them is still seen.
    appsSection_->setVisible(!result.apps.empty() || result.more);
    appsNote_->setText(haveControl() ? QStringLiteral("Not open, or open with no window to show. An app opens on the other "
                                                      "computer without coming to the front.")
                                     : QStringLiteral("Opening an app needs control of the other computer."));
    const auto& opening = model_->appOpening();
    for (const auto& app : result.apps) {
        auto* row = new PickerAppRow(appsSection_, app, iconOf(app.bundleID));
        // The row of the app being opened is disabled, so it can't be asked for twice. Once that
        // opening fails or offers a choice, progressPhase() is false and the next rebuild enables
        // it again.
        row->setEnabled(!(opening && opening->bundleID == app.bundleID && progressPhase(*opening)));
        connect(row, &QAbstractButton::clicked, this, [this, app] { confirm(app); });
        dragSource_->watch(row, WorkspaceDrag::App{SenderAppItem{app.bundleID, app.name, app.running, 0, app.lastUsed, app.fileManager}});
        // The section ends with moreNote_. With just the heading and the two notes, count() - 1 is
        // 2, so the first row lands between the notes and later rows follow in order.
        appsLayout_->insertWidget(appsLayout_->count() - 1, row);
        appRows_.push_back(row);
    }
    moreNote_->setVisible(result.more);
    moreNote_->setText(PickerTexts::searching(search_->text().toStdString())
                           ? QStringLiteral("More apps match. Type more of the name.")
                           : qs("Search to find any app on " + senderName_ + "."));
}

// Shows the box only in the phases that run by themselves. The texts are rewritten on each refresh
// because slowness and the control state can change within one opening.
void WindowOverviewView::updateProgress() {
    const auto& opening = model_->appOpening();
    const bool shown = opening && progressPhase(*opening);
    progress_->setVisible(shown);
    if (!shown) return;
    progressStatus_->setText(qs(PickerTexts::progressStatus(*opening, model_->appOpeningSlow(), model_->sessionControlState(), senderName_)));
    progressHint_->setText(qs(PickerTexts::progressHint(*opening)));
    progressCancel_->setAccessibleName(qs("Stop opening " + opening->name));
}

void WindowOverviewView::confirm(const WorkspacePickerSearch::AppToOpen& app) {
    // Done before confirmApp_ is set: closing the old box runs its finished handler at once, and
    // for the same app that handler would otherwise clear the new entry.
    if (confirmation_) confirmation_->done(QMessageBox::Cancel);
    confirmApp_ = app;
    const auto shown = PickerTexts::confirmation(app.name, app.running, haveControl(), model_->sessionInputAllowed(),
                                                 model_->sessionControlState(), model_->replacingTile().has_value(), senderName_);
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Open an App"), qs(shown.title), QMessageBox::NoButton, this);
    // The title and the message contain an app's name, which must be shown as it is and not read
    // as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(qs(shown.message));
    box->setAttribute(Qt::WA_DeleteOnClose);
    SenderAppItem item{app.bundleID, app.name, app.running, 0, app.lastUsed};
    // When neither offer is set, the box has only Cancel and serves to explain why. The flag given
    // to confirmAppFromPicker is true just for the button that asks for control first.
    if (shown.offersOpen) {
        QPushButton* open = box->addButton(QStringLiteral("Open on the Other Computer"), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("pickerOpenAppConfirm"));
        open->setAccessibleName(qs("Open " + app.name + " on the other computer"));
        connect(open, &QPushButton::clicked, this, [this, item] { model_->confirmAppFromPicker(item, false); });
        QPushButton* alone = box->addButton(QStringLiteral("Open Full Screen"), QMessageBox::AcceptRole);
        alone->setObjectName(QStringLiteral("pickerOpenAppFullScreen"));
        alone->setAccessibleName(qs("Open " + app.name + " full screen"));
        connect(alone, &QPushButton::clicked, this, [this, item] { model_->requestAppFirst(item.bundleID, item.name, false); });
    } else if (shown.offersRequestControl) {
        QPushButton* request = box->addButton(controlText("Request Control & Open"), QMessageBox::AcceptRole);
        request->setObjectName(QStringLiteral("pickerOpenAppRequestControl"));
        request->setAccessibleName(qs("Request control and open " + app.name));
        connect(request, &QPushButton::clicked, this, [this, item] { model_->confirmAppFromPicker(item, true); });
    }
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, bundle = app.bundleID] {
        // Compares the bundle ID so that a box closing late doesn't clear the entry of another app
        // confirmed since.
        if (confirmApp_ && confirmApp_->bundleID == bundle) confirmApp_.reset();
    });
    confirmation_ = box;
    // open() returns at once, so the answer arrives through the handlers connected above and the
    // picker keeps receiving updates meanwhile.
    box->open();
}

// Gives up an opening whose dialog was closed without a decision. The round is the one the dialog
// was made for.
void WindowOverviewView::dismissed(int round) {
    // After the pressed button has reached the model: only a dialog closed without a choice gives up.
    QTimer::singleShot(0, this, [this, round] {
        // If the dialog belonged to round 3 and the model is at 4 by now, a new opening has begun
        // and is left alone.
        if (model_->appOpeningRound() != round) return;
        const auto& opening = model_->appOpening();
        // A choice or a retry has put the opening back to work by this time, and cancelling would
        // undo it. Only one still waiting for an answer is cancelled.
        if (!opening || progressPhase(*opening)) return;
        model_->cancelAppOpening();
    });
}

// Ties a dialog to the model's current round. The callers pass their box and round by reference
// and build a new dialog only when this returns true.
bool WindowOverviewView::needsNewBox(QPointer<QMessageBox>& box, int& round, bool presented) {
    return needsNewDialog(box, round, model_->appOpeningRound(), presented, this);
}

void WindowOverviewView::updateChoice() {
    const auto& opening = model_->appOpening();
    // A dropped app's opening asks over the workspace, not here.
    const bool mine = model_->overviewOpen() && opening && !opening->drop;
    const auto* choosing = mine ? std::get_if<WorkspaceAppOpening::Choosing>(&opening->phase) : nullptr;
    // Called even when there is nothing to choose, so that a box left open gets dealt with. The
    // lines below dereference opening and choosing, which relies on true being returned only while
    // the choice is to be presented.
    if (!needsNewBox(choice_, choiceRound_, choosing != nullptr)) return;
    QMessageBox* box = openedWindowChoice(this, model_, *opening, choosing->candidates);
    // The round is copied into the handler, because choiceRound_ may already belong to a later
    // opening when this box closes.
    connect(box, &QMessageBox::finished, this, [this, round = choiceRound_] { dismissed(round); });
    choice_ = box;
    box->open();
}

void WindowOverviewView::updateFailure() {
    const auto& opening = model_->appOpening();
    const bool mine = model_->overviewOpen() && opening && !opening->drop;
    // The counterpart of updateChoice() for the Failed phase, with its own box and round. An
    // opening is in one phase at a time, so at most one of the two has something to present.
    const auto* failed = mine ? std::get_if<WorkspaceAppOpening::Failed>(&opening->phase) : nullptr;
    if (!needsNewBox(failure_, failureRound_, failed != nullptr)) return;
    // The callback fills the search field with the name it is given, which triggers a refresh
    // through textChanged and so filters the list. The guarded pointer makes it do nothing if the
    // field is gone.
    QMessageBox* box = appOpeningFailureAlert(this, model_, *opening, failed->failure, senderName_, false,
                                              [search = QPointer<QLineEdit>(search_)](const std::string& name) {
                                                  if (search) search->setText(QString::fromStdString(name));
                                              });
    connect(box, &QMessageBox::finished, this, [this, round = failureRound_] { dismissed(round); });
    failure_ = box;
    box->open();
}

}  // namespace velkora
