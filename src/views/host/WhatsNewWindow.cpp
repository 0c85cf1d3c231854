/*
 * Builds and shows the release notes as plain widgets. QtWhatsNewWindow is kept and reused, while
 * each show() throws away the old WhatsNewView and builds another from the release, so text, fonts
 * and tile sizes are current. The view lays out a header, one row per highlight, an optional list
 * of further items and a button that calls onDone. The two small painted widgets draw the tiles
 * and the program's icon in the palette's highlight colour. Closing the window is reported through
 * willClose_, separately from onDone.
 */
#include "views/host/WhatsNewWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>
#include <map>

#include "views/tray/MenuBarIcon.h"
#include "views/qt/ViewStyle.h"

namespace velkora {

namespace {

// The painted widgets ask for this at every paint and so follow a palette change, whereas the
// symbols of the further list take it once, when the view is built.
QColor accentColor() { return QApplication::palette().color(QPalette::Highlight); }

// Scales the application font: 10 points at 1.5 give 15. That font must be sized in points,
// because one sized in pixels reports a point size of -1.
QFont scaledFont(double scale, int weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QLabel* text(const QString& value, const QFont& font, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(value, parent);
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary) makeSecondary(label);
    return label;
}

// A rounded square filled with the accent colour's gradient, the item's glyph centred on it in white.
class WhatsNewTile final : public QWidget {
public:
    // The widget's size is rounded up, so a fractional side such as 40.8 gets 41 pixels and its
    // edge is not cut off. The accessible name stays empty because the row around the tile carries
    // the words.
    WhatsNewTile(double side, QString glyph, QWidget* parent) : QWidget(parent), side_(side), glyph_(std::move(glyph)) {
        setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF box(0, 0, side_, side_);
        QColor accent = accentColor();
        QLinearGradient gradient(box.topLeft(), box.bottomLeft());
        gradient.setColorAt(0, accent.lighter(125));
        gradient.setColorAt(1, accent);
        QPainterPath path;
        // Radius and glyph grow with the tile: a side of 34 gives a radius of 8.16 and a glyph of
        // 16 pixels (15.64 rounded).
        double radius = 0.24 * side_;
        path.addRoundedRect(box, radius, radius);
        p.fillPath(path, gradient);
        QFont font = QApplication::font();
        // setPixelSize() accepts only sizes above zero, hence the lower bound of 1 for a tiny
        // tile.
        font.setPixelSize(std::max(1, int(std::lround(0.46 * side_))));
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, glyph_);
    }

private:
    double side_;
    QString glyph_;
};

class AppIcon final : public QWidget {
public:
    explicit AppIcon(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 56, 56), 12, 12);
        QLinearGradient gradient(0, 0, 0, 56);
        gradient.setColorAt(0, accentColor().lighter(130));
        gradient.setColorAt(1, accentColor().darker(110));
        p.fillPath(path, gradient);
        // The menu-bar image, in white, as the program's mark.
        QImage mark = drawMenuBarIcon(true, 2);
        // SourceIn keeps the image's transparency and replaces its colour, so filling the whole
        // rectangle turns just the drawn shape white.
        QPainter tint(&mark);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(mark.rect(), Qt::white);
        // Painting on the image has to end before the image itself is drawn.
        tint.end();
        // A margin of 10 on each side of 36 makes up the 56 of the icon, so the mark sits in the
        // middle.
        p.drawImage(QRectF(10, 10, 36, 36), mark);
    }
};

}  // namespace

// The table is built at the first call. A symbol it does not list gets a star (U+2605), so an item
// with an unknown symbol still has a glyph in its tile.
QString whatsNewGlyph(const std::string& symbol) {
    static const std::map<std::string, QString> glyphs{
        {"arrow.up.and.down.and.arrow.left.and.right", QString::fromUtf8("\u2725")},
        {"rectangle.3.group", QString::fromUtf8("\u25A6")},
        {"rectangle.on.rectangle", QString::fromUtf8("\u2750")},
        {"square.grid.2x2", QString::fromUtf8("\u229E")},
        {"plus.forwardslash.minus", QString::fromUtf8("\u00B1")},
        {"location.north.line", QString::fromUtf8("\u2191")},
        {"moon.zzz", QString::fromUtf8("\u263E")},
        {"textformat.size", QStringLiteral("Aa")},
        {"laptopcomputer", QString::fromUtf8("\u2328")},
        {"ipad.and.iphone", QString::fromUtf8("\u25AF")},
    };
    auto found = glyphs.find(symbol);
    return found == glyphs.end() ? QString::fromUtf8("\u2605") : found->second;
}

WhatsNewView::WhatsNewView(const WhatsNewRelease& release, WhatsNewPlatform platform, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent) {
    setObjectName("whatsNewView");
    setFixedWidth(460);
    // A layout made with the widget as its parent becomes that widget's layout. The rows, labels
    // and button are children of the view or of a row, so deleting the view frees them all.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 8, 28, 22);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setSpacing(14);
    header->addWidget(new AppIcon(this), 0, Qt::AlignVCenter);
    auto* title = text(QString("What's New in Velkora %1").arg(QString::fromStdString(release.version)), scaledFont(1.5, QFont::DemiBold), this);
    title->setAccessibleName(title->text());
    header->addWidget(title, 1, Qt::AlignVCenter);
    stack->addLayout(header);
    stack->addSpacing(22);

    // Tiles follow the text size (34 points at the default title size) and stop growing at 58.
    double tile = whatsNewTileSide(34.0 * QApplication::font().pointSizeF() / 10.0);
    auto* highlights = new QVBoxLayout();
    highlights->setSpacing(16);
    for (const auto& item : highlightItems(release, platform)) {
        auto* row = new QWidget(this);
        // The item's id in the object name lets one row be found with findChild(). The further
        // list uses the prefix "more." instead, which keeps the two kinds apart.
        row->setObjectName(QString::fromStdString("highlight." + item.id));
        row->setAccessibleName(QString::fromStdString(item.title + ", " + item.detail));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(14);
        // whatsNewTileSide() is given 34 at a 10-point application font, 51 at 15 points and 68 at
        // 20, which is past the point where tiles stop growing. The tile stays at the top when the
        // detail text wraps over several lines.
        line->addWidget(new WhatsNewTile(tile, whatsNewGlyph(item.symbol), row), 0, Qt::AlignTop);
        auto* words = new QVBoxLayout();
        words->setSpacing(2);
        words->addWidget(text(QString::fromStdString(item.title), scaledFont(1.0, QFont::DemiBold), row));
        words->addWidget(text(QString::fromStdString(item.detail), scaledFont(0.92), row, true));
        // The stretch of 1 gives the texts all the width the tile leaves, which is the width they
        // wrap at.
        line->addLayout(words, 1);
        highlights->addWidget(row);
    }
    stack->addLayout(highlights);

    auto more = moreItems(release, platform);
    // Divider, heading and list come together or not at all, so a release without further items
    // shows no empty section.
    if (!more.empty()) {
        stack->addSpacing(18);
        auto* line = new QFrame(this);
        line->setObjectName("whatsNewDivider");
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        stack->addWidget(line);
        stack->addSpacing(18);
        auto* list = new QVBoxLayout();
        list->setSpacing(12);
        QLabel* heading = text(QString("Also New").toUpper(), scaledFont(0.92, QFont::DemiBold), this, true);
        heading->setObjectName("whatsNewAlsoNew");
        list->addWidget(heading);
        for (const auto& item : more) {
            auto* row = new QWidget(this);
            row->setObjectName(QString::fromStdString("more." + item.id));
            row->setAccessibleName(QString::fromStdString(item.title + ", " + item.detail));
            auto* entry = new QHBoxLayout(row);
            entry->setContentsMargins(0, 0, 0, 0);
            entry->setSpacing(10);
            QLabel* symbol = text(whatsNewGlyph(item.symbol), scaledFont(0.92, QFont::DemiBold), row);
            QPalette palette = symbol->palette();
            palette.setColor(QPalette::WindowText, accentColor());
            symbol->setPalette(palette);
            // Glyphs differ in width, "Aa" from an arrow for instance. The minimum keeps the texts
            // beside narrower ones starting at the same place.
            symbol->setMinimumWidth(22);
            symbol->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            entry->addWidget(symbol, 0, Qt::AlignTop);
            // The colour goes into the markup as text such as #808080, because one label holds
            // both the title and the paler detail.
            QString secondary = secondaryTextColor(QApplication::palette()).name();
            // Title and detail are escaped, so "A & B" or a "<" shows as written instead of being
            // read as markup. The three values are filled in by one arg() call, so a "%2" inside a
            // title is not replaced in turn.
            QLabel* words = text(QString("<b>%1</b>&nbsp;&nbsp;<span style=\"color:%2\">%3</span>")
                                     .arg(QString::fromStdString(item.title).toHtmlEscaped(), secondary,
                                          QString::fromStdString(item.detail).toHtmlEscaped()),
                                 scaledFont(0.92), row);
            words->setTextFormat(Qt::RichText);
            entry->addWidget(words, 1);
            list->addWidget(row);
        }
        stack->addLayout(list);
    }

    stack->addSpacing(22);
    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* done = new QPushButton("Continue", this);
    done->setObjectName("whatsNewContinue");
    done->setDefault(true);
    done->setAutoDefault(true);
    done->setMinimumHeight(30);
    done->setStyleSheet("padding-left: 8px; padding-right: 8px;");
    // The click only calls onDone. Nothing in the view closes the window, so that is up to the
    // callback.
    connect(done, &QPushButton::clicked, this, [onDone = std::move(onDone)] {
        if (onDone) onDone();
    });
    footer->addWidget(done);
    stack->addLayout(footer);
}

QtWhatsNewWindow::QtWhatsNewWindow() : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle("What's New");
    // The window must survive being closed, because the same object is shown again with a new
    // view.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(460, 400);
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    // The window keeps to the layout's suggested size and cannot be resized by hand. The size set
    // above only holds until there is a view.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QtWhatsNewWindow::~QtWhatsNewWindow() = default;

void QtWhatsNewWindow::show(const WhatsNewRelease& release, WhatsNewPlatform platform, std::function<void()> onDone, bool activate) {
    // Deleting the view also takes it out of the layout. On the first call view_ is null, which
    // delete allows.
    delete view_;
    view_ = new WhatsNewView(release, platform, std::move(onDone), this);
    layout()->addWidget(view_);
    // The size has to be settled before the move, since the position is worked out from it. On an
    // area of 1920 by 1040 at the origin the centre is (959, 519), and a window of 460 by 500 goes
    // to (729, 269).
    adjustSize();
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Set on every call, before showing, so that an earlier quiet show does not carry over to one
    // that should activate.
    setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    QWidget::show();
    raise();
    if (activate) activateWindow();
}

// Runs for the title bar's button and for close(), but not for orderOut(), which only hides the
// window.
void QtWhatsNewWindow::closeEvent(QCloseEvent* event) {
    if (willClose_) willClose_();
    event->accept();
}

}  // namespace velkora
