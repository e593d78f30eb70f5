#include "platform/widgets/DBGrid.h"

#include <QAbstractItemDelegate>
#include <QColorSpace>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStaticText>
#include <QStyleOption>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace qb {

namespace {

constexpr int kIndicatorWidth = 12;
constexpr int kCellPadding = 3;
// The height of the bands the empty part of the grid is filled in (see paintEvent).
constexpr int kFillBand = 24;

// Whether pixels painted into a separate image of the device's format and copied to
// the painter's device come out as painting there directly would: a raster image of
// one device pixel per pixel, reached by a whole-pixel shift, painted opaquely.
QImage::Format stampFormat(QPainter &p)
{
    QPaintEngine *engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p.opacity() != 1.0
        || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return QImage::Format_Invalid;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return QImage::Format_Invalid;
    const auto *image = static_cast<const QImage *>(device);
    if (image->devicePixelRatio() != 1.0 || image->colorSpace().isValid())
        return QImage::Format_Invalid;
    if (image->format() != QImage::Format_RGB32
        && image->format() != QImage::Format_ARGB32_Premultiplied)
        return QImage::Format_Invalid;
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx())
        || t.dy() != std::floor(t.dy()))
        return QImage::Format_Invalid;
    return image->format();
}

} // namespace

// Laid-out cell texts, by text and font. Laying text out (shaping) costs more than
// drawing it, and a grid page repeats many values (the flags, the types, the
// conditions), as does a repaint after a move; so each text is laid out once.
//
// Texts of simple scripts (no combining marks, no right-to-left or complex script,
// every character in the grid's font) are laid out directly from the font's glyphs
// and advances, ten times faster than shaping; the catalog's texts are of this kind.
// Anything else goes through Qt's full text layout. Bounded: when full it starts
// afresh.
class CellTextCache
{
public:
    // The pixels of a text as painted on a plain background: a copy of the part of
    // the cell the text's glyphs can touch.
    struct Stamp
    {
        quint64 pen = 0, background = 0; // the colours, as QColor::rgba64
        QRect rect; // where it goes, from the text's origin
        QImage::Format format = QImage::Format_Invalid; // of the device it was painted for
        QImage pixels;
    };

    struct Text
    {
        QGlyphRun glyphs; // the simple layout, or empty
        std::optional<QStaticText> laidOut; // the full layout, when glyphs is empty
        qreal width = 0;
        // Simple layouts: the pixels the glyphs can touch, from the top left of the
        // line, with a margin for the smoothing of their edges.
        QRect ink;
        int painted = 0; // times painted directly
        bool repeated = false; // asked for more than once
        std::vector<Stamp> stamps;
    };

    Text &get(const QString &text, const QFont &font)
    {
        if (!m_ready || font != m_font) {
            m_texts.clear();
            m_stampBytes = 0;
            m_glyphInk.clear();
            m_ready = true;
            m_font = font;
            m_raw = QRawFont::fromFont(font);
            m_ascent = QFontMetricsF(font).ascent();
            m_height = QFontMetricsF(font).height();
        }
        if (auto it = m_texts.find(text); it != m_texts.end()) {
            it->repeated = true;
            return *it;
        }
        if (m_texts.size() >= kCapacity || m_stampBytes > kStampBudget)
            makeRoom();
        Text t;
        if (!layOutSimply(text, &t)) {
            t.laidOut.emplace(text);
            t.laidOut->setTextFormat(Qt::PlainText);
            t.laidOut->prepare(QTransform(), font);
            t.width = t.laidOut->size().width();
        }
        return *m_texts.insert(text, std::move(t));
    }

    // Distances from the top of a text line to the baseline, and of a line.
    qreal ascent() const { return m_ascent; }
    qreal height() const { return m_height; }

    // Accounts for the pixels a new stamp holds; past a budget the cache starts afresh.
    void addStampBytes(qsizetype bytes) { m_stampBytes += bytes; }

private:
    static bool simpleScript(const QString &text)
    {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // Latin, Greek and Cyrillic letters, digits, punctuation and symbols of the
            // Basic Multilingual Plane's first blocks, without combining marks.
            if (u >= 0x0300 && u < 0x0370)
                return false;
            if (u >= 0x0483 && u < 0x0490)
                return false;
            if (u >= 0x0590 && u < 0x1E00)
                return false;
            if (u >= 0x2000 && u < 0x2010)
                return false; // spaces and marks of special width, joiners
            if (u >= 0x202A && u < 0x2070)
                return false; // direction controls and invisible operators
            if (u >= 0x2E80)
                return false;
        }
        return true;
    }

    // Paging through a table meets new names and numbers on every page and the same
    // flags and types again: a full cache keeps the texts met more than once (and
    // their stamps) and forgets the others, unless those repeated ones fill it.
    void makeRoom()
    {
        if (m_stampBytes <= kStampBudget) {
            m_texts.removeIf([this](const auto &entry) {
                if (entry.value().repeated)
                    return false;
                for (const Stamp &stamp : entry.value().stamps)
                    m_stampBytes -= stamp.pixels.sizeInBytes();
                return true;
            });
            if (m_texts.size() <= kCapacity / 2) {
                for (Text &t : m_texts)
                    t.repeated = false;
                return;
            }
        }
        m_texts.clear();
        m_stampBytes = 0;
    }

    // A glyph's box from the top left of the line, in whole pixels.
    QRect glyphInk(quint32 glyph)
    {
        if (glyph >= m_glyphInk.size()) {
            if (glyph > 0xFFFF)
                return m_raw.boundingRect(glyph).translated(0, m_ascent).toAlignedRect();
            m_glyphInk.resize(glyph + 1);
        }
        std::optional<QRect> &box = m_glyphInk[glyph];
        if (!box)
            box = m_raw.boundingRect(glyph).translated(0, m_ascent).toAlignedRect();
        return *box;
    }

    bool layOutSimply(const QString &text, Text *out)
    {
        if (!m_raw.isValid() || !simpleScript(text))
            return false;
        const QList<quint32> glyphs = m_raw.glyphIndexesForString(text);
        if (glyphs.size() != text.size() || glyphs.contains(0u))
            return false; // a character the font lacks: let the layout fall back
        const QList<QPointF> advances = m_raw.advancesForGlyphIndexes(glyphs);
        QList<QPointF> positions(glyphs.size());
        qreal x = 0;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            positions[i] = QPointF(std::round(x), 0);
            x += advances[i].x();
        }
        out->glyphs.setRawFont(m_raw);
        out->glyphs.setGlyphIndexes(glyphs);
        out->glyphs.setPositions(positions);
        out->width = x;
        // The glyphs' reach, from their boxes, each in whole pixels, at whole-pixel
        // positions; never less than the line box.
        constexpr int kMargin = 2;
        int left = 0, right = 1, top = 0, bottom = int(std::ceil(m_height));
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QRect box = glyphInk(glyphs[i]);
            const int at = int(positions[i].x());
            left = std::min(left, at + box.left());
            right = std::max(right, at + box.left() + box.width());
            top = std::min(top, box.top());
            bottom = std::max(bottom, box.top() + box.height());
        }
        out->ink = QRect(
            left - kMargin, top - kMargin, right - left + 2 * kMargin, bottom - top + 2 * kMargin);
        return true;
    }

    static constexpr qsizetype kCapacity = 4096;
    static constexpr qsizetype kStampBudget = 16 * 1024 * 1024;
    QHash<QString, Text> m_texts;
    qsizetype m_stampBytes = 0;
    std::vector<std::optional<QRect>> m_glyphInk; // by glyph index
    bool m_ready = false;
    QFont m_font;
    QRawFont m_raw;
    qreal m_ascent = 0;
    qreal m_height = 0;
};

namespace {

// The grid paints its own cells (TDBGrid::paintEvent); the delegate serves the item
// view's other needs (size hints, drag pictures) with the same painting.
class GridDelegate : public QAbstractItemDelegate
{
public:
    explicit GridDelegate(const TDBGrid *grid)
        : QAbstractItemDelegate(const_cast<TDBGrid *>(grid))
        , m_grid(grid)
    { }

    void paint(
        QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QPalette::ColorGroup group
            = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        m_grid->paintCell(*p, option.rect, index.row(), index.column(),
            option.state & QStyle::State_Selected, group);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.fontMetrics.horizontalAdvance(u'0') * 10, m_grid->rowHeight()};
    }

private:
    const TDBGrid *m_grid;
};

// The row indicator: a narrow flat column with a marker on the current row. It paints
// itself without the style's header bevels, which a grid of a million rows repaints
// on every move.
class IndicatorHeader : public QHeaderView
{
public:
    explicit IndicatorHeader(QWidget *parent)
        : QHeaderView(Qt::Vertical, parent)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
        setHighlightSections(false);
    }

    QSize sizeHint() const override { return {kIndicatorWidth, 0}; }

protected:
    // What the header view paints, without its clearing of a mark per section (two
    // bits a row, a quarter of a megabyte a paint at a million rows) to highlight
    // selected sections, which this header never does.
    void paintEvent(QPaintEvent *event) override
    {
        const auto *grid = static_cast<const TDBGrid *>(parentWidget());
        if (!grid->paintShortcuts() || highlightSections() || count() == 0
            || orientation() != Qt::Vertical || isRightToLeft() || offset() < 0) {
            QHeaderView::paintEvent(event);
            return;
        }
        QPainter painter(viewport());
        const QRect area = event->rect();
        int start = visualIndexAt(area.top());
        int end = visualIndexAt(area.bottom());
        start = start == -1 ? 0 : start;
        end = end == -1 ? count() - 1 : end;
        if (start > end)
            std::swap(start, end);
        QRect section;
        const int width = viewport()->width();
        for (int i = start; i <= end; ++i) {
            const int logical = logicalIndex(i);
            if (isSectionHidden(logical))
                continue;
            painter.save();
            section.setRect(0, sectionViewportPosition(logical), width, sectionSize(logical));
            paintSection(&painter, section, logical);
            painter.restore();
        }
        // The part below the last row, as the header view paints it.
        QStyleOption option;
        option.initFrom(this);
        if (section.right() < area.right()) {
            option.state |= QStyle::State_Horizontal;
            option.rect = QRect(
                section.right() + 1, 0, area.right() - section.right(), viewport()->height());
            style()->drawControl(QStyle::CE_HeaderEmptyArea, &option, &painter, this);
        } else if (section.bottom() < area.bottom()) {
            option.state &= ~QStyle::State_Horizontal;
            option.rect = QRect(0, section.bottom() + 1, width, area.bottom() - section.bottom());
            style()->drawControl(QStyle::CE_HeaderEmptyArea, &option, &painter, this);
        }
    }

    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        const QPalette &pal = palette();
        p->fillRect(rect, pal.brush(QPalette::Button));
        p->setPen(pal.color(QPalette::Mid));
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        const auto *grid = static_cast<const TDBGrid *>(parentWidget());
        if (logicalIndex != grid->gridModel()->currentRow())
            return;
        // A right-pointing triangle, centred in the section.
        const int h = std::min(rect.height() - 4, 8);
        const int cx = rect.left() + (rect.width() - h / 2) / 2;
        const int cy = rect.top() + rect.height() / 2;
        const QPoint tri[3] = {{cx, cy - h / 2}, {cx + h / 2, cy}, {cx, cy + h / 2}};
        p->setPen(Qt::NoPen);
        p->setBrush(pal.color(QPalette::WindowText));
        p->drawPolygon(tri, 3);
    }
};

// A scroll bar that keeps its last picture and shows it again while its look stays
// the same. Paging through a million rows moves the slider by a pixel only every few
// dozen pages, and the style's gradients are painted by worker threads, whose
// wake-ups cost more than the painting. The picture is the style's own, painted over
// the window colour; it is only reused where a copy of it gives the same pixels (see
// stampFormat) and the mouse is neither over the bar nor pressing it, so that the
// style is given what the scroll bar gives it.
class GridScrollBar : public QScrollBar
{
public:
    GridScrollBar(Qt::Orientation orientation, const TDBGrid *grid)
        : QScrollBar(orientation)
        , m_grid(grid)
    { }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        const QImage::Format format = m_grid->paintShortcuts() && !underMouse() && !isSliderDown()
                && QWidget::mouseGrabber() != this
            ? stampFormat(p)
            : QImage::Format_Invalid;
        if (format == QImage::Format_Invalid) {
            p.end();
            QScrollBar::paintEvent(event);
            return;
        }
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        const Look look {option.rect, option.state, option.direction,
            style()->subControlRect(
                QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            option.minimum == option.sliderValue, option.maximum == option.sliderValue,
            option.minimum == option.maximum, palette().cacheKey(), style(), format};
        if (!(look == m_look) || m_picture.isNull()) {
            m_picture = QImage(size(), format);
            m_picture.fill(palette().color(QPalette::Window));
            QPainter ip(&m_picture);
            ip.setRenderHints(p.renderHints());
            ip.setPen(p.pen());
            ip.setBrush(p.brush());
            ip.setFont(p.font());
            ip.setBackground(p.background());
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &ip, this);
            ip.end();
            m_look = look;
        }
        p.drawImage(0, 0, m_picture);
    }

private:
    struct Look
    {
        QRect rect;
        QStyle::State state;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QRect slider;
        bool atMinimum = false, atMaximum = false, empty = false;
        qint64 palette = 0;
        const QStyle *style = nullptr;
        QImage::Format format = QImage::Format_Invalid;
        bool operator==(const Look &) const = default;
    };
    const TDBGrid *m_grid;
    Look m_look;
    QImage m_picture;
};

// The column titles, flat like the indicator, their texts laid out once through the
// grid's text cache.
class TitleHeader : public QHeaderView
{
public:
    explicit TitleHeader(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    { }

    // The grid gives the title row a fixed height, that of its rows (updateRowHeight),
    // and the table view takes that height whatever the hint says. The header view's
    // own hint measures every title in a bold font for a height that goes unused, and
    // loading that font's face (a font the grid never paints with) is a good part of
    // the grid's first showing. With the height fixed the hint is that height, as wide
    // as the widest section; else the header view's own.
    QSize sizeHint() const override
    {
        if (orientation() != Qt::Horizontal || minimumHeight() != maximumHeight())
            return QHeaderView::sizeHint();
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, sectionSize(i));
        return {widest, maximumHeight()};
    }

protected:
    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        const QPalette &pal = palette();
        p->fillRect(rect, pal.brush(QPalette::Button));
        p->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), pal.color(QPalette::Light));
        p->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), pal.color(QPalette::Light));
        p->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), pal.color(QPalette::Mid));
        p->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), pal.color(QPalette::Mid));
        const auto *grid = static_cast<const TDBGrid *>(parentWidget());
        p->setPen(
            pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // Inside the bevel lines the section is plain; what a title reaches into the
        // next section that section's fill covers.
        std::vector<QRect> strayed;
        TDBGrid::TextGround ground {
            rect.adjusted(1, 1, -1, -1), pal.brush(QPalette::Button), &strayed, {}};
        grid->drawCellText(*p, rect.adjusted(kCellPadding, 0, -kCellPadding, 0),
            grid->gridModel()->titleOfColumn(logicalIndex), false, &ground);
    }
};

} // namespace

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new DBGridModel(this))
    , m_texts(std::make_unique<CellTextCache>())
{
    setVerticalHeader(new IndicatorHeader(this));
    setHorizontalHeader(new TitleHeader(this));
    setVerticalScrollBar(new GridScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new GridScrollBar(Qt::Horizontal, this));
    QTableView::setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setMinimumSectionSize(8);
    verticalHeader()->setMinimumSectionSize(1);
    // paintEvent paints every pixel of the viewport.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    updateRowHeight();
    applyOptions();

    connect(m_model, &DBGridModel::currentRowChanged, this, &TDBGrid::followTable);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDBGrid::onModelReset);
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::setPaintShortcuts(bool on)
{
    m_stamping = on;
    viewport()->update();
    verticalHeader()->viewport()->update();
    horizontalHeader()->viewport()->update();
}

void TDBGrid::setDataSource(TDataSource *source)
{
    m_model->setDataSource(source);
}

void TDBGrid::setColumns(const QList<TColumn> &columns)
{
    m_widthsFor.clear();
    m_model->setColumns(columns);
}

void TDBGrid::setOptions(TDBGridOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    applyOptions();
}

void TDBGrid::applyOptions()
{
    horizontalHeader()->setVisible(m_options & dgTitles);
    verticalHeader()->setVisible(m_options & dgIndicator);
    horizontalHeader()->setSectionResizeMode(
        (m_options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    setSelectionBehavior((m_options & dgRowSelect) ? SelectRows : SelectItems);
    setSelectionMode((m_options & dgMultiSelect) ? ExtendedSelection : SingleSelection);
    if (!(m_options & dgMultiSelect) && currentIndex().isValid())
        selectionModel()->select(currentIndex(),
            QItemSelectionModel::ClearAndSelect
                | ((m_options & dgRowSelect) ? QItemSelectionModel::Rows
                                             : QItemSelectionModel::NoUpdate));
    viewport()->update();
}

QColor TDBGrid::lineColor() const
{
    if (!m_lineColor.isValid()) {
        QStyleOptionViewItem option;
        option.initFrom(this);
        m_lineColor = QColor::fromRgba(
            QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    }
    return m_lineColor;
}

int TDBGrid::rowHeight() const
{
    return fontMetrics().height() + 5;
}

int TDBGrid::pageRows() const
{
    return std::max(1, viewport()->height() / rowHeight());
}

void TDBGrid::updateRowHeight()
{
    verticalHeader()->setDefaultSectionSize(rowHeight());
    horizontalHeader()->setFixedHeight(rowHeight() + 2);
}

void TDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_lineColor = QColor();
    if (event->type() == QEvent::FontChange) {
        updateRowHeight();
        m_widthsFor.clear();
        applyDefaultWidths();
    }
}

void TDBGrid::applyDefaultWidths()
{
    const QStringList fields = m_model->shownFieldNames();
    // Widths are set once for a set of fields; a reset of the rows keeps what the
    // user made of them.
    if (fields == m_widthsFor)
        return;
    m_widthsFor = fields;
    const QFontMetrics fm = fontMetrics();
    const QList<TColumn> &columns = m_model->columns();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        int w = c < columns.size() ? columns[c].Width : 0;
        if (w <= 0) {
            const int byField = fm.horizontalAdvance(u'0') * m_model->charactersOfColumn(c);
            const int byTitle = fm.horizontalAdvance(m_model->titleOfColumn(c));
            w = std::min(std::max(byField, byTitle) + 2 * kCellPadding + 2, 320);
        }
        horizontalHeader()->resizeSection(c, w);
    }
}

void TDBGrid::onModelReset()
{
    applyDefaultWidths();
    m_selectedRowsDirty = true;
    emit selectedRowsChanged();
}

void TDBGrid::paintCell(QPainter &p, const QRect &cell, int row, int column, bool selected,
    QPalette::ColorGroup group) const
{
    paintCell(p, cell, row, column, selected, group, nullptr);
}

void TDBGrid::paintCell(QPainter &p, const QRect &cell, int row, int column, bool selected,
    QPalette::ColorGroup group, TextGround *ground) const
{
    const QPalette &pal = palette();
    if (selected) {
        p.fillRect(cell, pal.brush(group, QPalette::Highlight));
        if (ground)
            ground->background = pal.brush(group, QPalette::Highlight);
    }
    QRect textCell = cell;
    if (column == m_model->lookColumn()) {
        // The row's picture, a square the height of the text, before the text.
        if (const TRowLook look = m_model->rowLook(row); !look.picture.isNull()) {
            const int side = std::max(4, std::min(cell.height() - 4, cell.width() - 2));
            const QRect box(cell.left() + 2, cell.top() + (cell.height() - side) / 2, side, side);
            look.picture.paint(
                &p, box, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
            if (ground)
                ground->pen = QColor(); // the picture may have set a pen of its own
            textCell.setLeft(box.right() + 1);
        }
    }
    const QString text = m_model->cellText(row, column);
    if (text.isEmpty())
        return;
    QColor color;
    if (selected)
        color = pal.color(group, QPalette::HighlightedText);
    else if (const QColor c = m_model->colorOfColumn(column); c.isValid())
        color = c;
    else
        color = pal.color(group, QPalette::Text);
    // The pen only when its colour changes: most cells of a row share one.
    if (!ground || ground->pen != color) {
        p.setPen(color);
        if (ground)
            ground->pen = color;
    }
    if (ground)
        ground->plain = textCell;
    drawCellText(p, textCell.adjusted(kCellPadding, 0, -kCellPadding, 0), text,
        m_model->alignmentOfColumn(column) & Qt::AlignRight, ground);
}

void TDBGrid::drawCellText(QPainter &p, const QRect &r, const QString &text, bool right) const
{
    drawCellText(p, r, text, right, nullptr);
}

void TDBGrid::drawCellText(
    QPainter &p, const QRect &r, const QString &text, bool right, TextGround *ground) const
{
    if (text.isEmpty())
        return;
    CellTextCache::Text &t = m_texts->get(text, font());
    // Whole pixels, so that every glyph is drawn from one cached image per position.
    const qreal x = right ? std::floor(r.right() + 1 - t.width) : r.left();
    const qreal top = r.top() + std::floor((r.height() - m_texts->height()) / 2);
    const bool clip = t.width > r.width();

    // A text painted before on the same plain background is copied from the pixels
    // it gave then: a grid page repeats many texts (the flags, the types, the
    // conditions), and blending glyphs costs more than anything else in a page. It
    // is only done where the copy holds all the text can touch and nothing else: the
    // glyphs' reach lies inside the plain part of the cell and no text painted
    // earlier in this paint reached into it.
    if (ground && ground->plain.isValid() && ground->strayed) {
        const QRect &plain = ground->plain;
        const QBrush &background = ground->background;
        std::vector<QRect> &strayed = *ground->strayed;
        const bool simple = !t.glyphs.glyphIndexes().isEmpty();
        const QPoint origin {int(x), int(top)};
        // A full layout's reach is not known: it may reach anywhere near its line.
        QRect reach = simple
            ? t.ink.translated(origin)
            : QRect(plain.left() - 10000, r.top() - r.height(), 20000, 3 * std::max(r.height(), 1));
        if (clip)
            reach &= r;
        const bool inside = simple && plain.contains(reach);
        if (!inside && !reach.isEmpty())
            strayed.push_back(reach);
        const bool stamp = inside && m_stamping && t.painted > 0
            && background.style() == Qt::SolidPattern && background.color().alpha() == 255
            && p.pen().style() == Qt::SolidLine && p.pen().brush().style() == Qt::SolidPattern
            && std::none_of(strayed.begin(), strayed.end(),
                [&](const QRect &other) { return other.intersects(reach); });
        const QImage::Format format = stamp ? stampFormat(p) : QImage::Format_Invalid;
        if (format != QImage::Format_Invalid) {
            const quint64 pen = p.pen().color().rgba64();
            const quint64 back = background.color().rgba64();
            const QRect at = reach.translated(-origin);
            auto it = std::find_if(t.stamps.begin(), t.stamps.end(), [&](const auto &s) {
                return s.pen == pen && s.background == back && s.rect == at && s.format == format;
            });
            if (it == t.stamps.end()) {
                if (t.stamps.size() >= 4)
                    t.stamps.erase(t.stamps.begin());
                CellTextCache::Stamp s {pen, back, at, format, QImage(at.size(), format)};
                QPainter sp(&s.pixels);
                sp.setRenderHints(p.renderHints());
                sp.fillRect(s.pixels.rect(), background);
                sp.setPen(p.pen());
                sp.drawGlyphRun(QPointF(origin.x() - reach.left(),
                                    origin.y() - reach.top() + m_texts->ascent()),
                    t.glyphs);
                sp.end();
                // Every pixel is opaque: copied as such, without blending.
                if (format == QImage::Format_ARGB32_Premultiplied)
                    s.pixels.reinterpretAsFormat(QImage::Format_RGB32);
                m_texts->addStampBytes(s.pixels.sizeInBytes());
                t.stamps.push_back(std::move(s));
                it = t.stamps.end() - 1;
            }
            p.drawImage(reach.topLeft(), it->pixels);
            ++m_reusedTexts;
            return;
        }
    }
    ++t.painted;

    if (clip) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
    }
    if (!t.glyphs.glyphIndexes().isEmpty())
        p.drawGlyphRun(QPointF(x, top + m_texts->ascent()), t.glyphs);
    else
        p.drawStaticText(QPointF(x, top), *t.laidOut);
    if (clip)
        p.restore();
}

void TDBGrid::paintEvent(QPaintEvent *event)
{
    // The cells are painted here rather than by the item view's per-cell machinery
    // (a style option, a row panel from the style and a delegate call per cell), which
    // costs more than the engine read and the text together; the lines are drawn once
    // per page instead of once per cell.
    QPainter p(viewport());
    const QRect area = event->rect();
    const int rows = m_model->rowCount(), columns = m_model->columnCount();
    auto fillEmpty = [&](int from) {
        for (int y = from; y <= area.bottom(); y += kFillBand)
            p.fillRect(
                QRect(area.left(), y, area.width(), std::min(kFillBand, area.bottom() + 1 - y)),
                palette().brush(QPalette::Base));
    };
    if (rows == 0 || columns == 0) {
        fillEmpty(area.top());
        return;
    }
    const QHeaderView *across = horizontalHeader();
    const QHeaderView *down = verticalHeader();
    int firstRow = down->visualIndexAt(area.top());
    int lastRow = down->visualIndexAt(area.bottom());
    if (firstRow < 0) {
        fillEmpty(area.top());
        return;
    }
    if (lastRow < 0)
        lastRow = rows - 1;
    int firstColumn = across->visualIndexAt(area.left());
    int lastColumn = across->visualIndexAt(area.right());
    if (firstColumn < 0) {
        fillEmpty(area.top());
        return;
    }
    if (lastColumn < 0)
        lastColumn = columns - 1;

    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QBrush base = palette().brush(group, QPalette::Base);
    const QItemSelectionModel *selection = selectionModel();
    const bool wholeRows = m_options & dgRowSelect;
    const QModelIndex current = currentIndex();
    int right = 0, bottom = area.top();
    std::vector<QRect> strayed;
    TextGround ground {{}, base, &strayed, {}};
    for (int v = firstRow; v <= lastRow; ++v) {
        const int row = down->logicalIndex(v);
        const int y = down->sectionViewportPosition(row), h = down->sectionSize(row);
        // The background band by band: one fill of the whole area is large enough for
        // the raster engine to hand it to worker threads, which costs more than it saves.
        p.fillRect(QRect(area.left(), y, area.width(), h), base);
        // The band covers what texts of the rows above reached into it.
        strayed.clear();
        bottom = y + h;
        const bool rowSelected = wholeRows && selection->isSelected(m_model->index(row, 0));
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const int column = across->logicalIndex(c);
            if (across->isSectionHidden(column))
                continue;
            const int x = across->sectionViewportPosition(column), w = across->sectionSize(column);
            right = std::max(right, x + w);
            const bool selected
                = wholeRows ? rowSelected : selection->isSelected(m_model->index(row, column));
            ground.plain = QRect();
            ground.background = base;
            paintCell(p, QRect(x, y, w, h), row, column, selected, group, &ground);
        }
    }

    for (int y = bottom; y <= area.bottom(); y += kFillBand)
        p.fillRect(
            QRect(area.left(), y, area.width(), std::min(kFillBand, area.bottom() + 1 - y)), base);

    // The lines between the columns and the rows, on the right and bottom edge of each.
    const QColor line = lineColor();
    const int top = down->sectionViewportPosition(down->logicalIndex(firstRow));
    const int left = across->sectionViewportPosition(across->logicalIndex(firstColumn));
    if (m_options & dgColLines) {
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const int column = across->logicalIndex(c);
            if (!across->isSectionHidden(column))
                p.fillRect(
                    QRect(across->sectionViewportPosition(column) + across->sectionSize(column) - 1,
                        top, 1, bottom - top),
                    line);
        }
    }
    if (m_options & dgRowLines) {
        for (int v = firstRow; v <= lastRow; ++v) {
            const int row = down->logicalIndex(v);
            p.fillRect(QRect(left, down->sectionViewportPosition(row) + down->sectionSize(row) - 1,
                           right - left, 1),
                line);
        }
    }

    // The focus frame: around the current row, or the current cell.
    if (hasFocus() && current.isValid()) {
        QRect frame = visualRect(current);
        if (wholeRows)
            frame = QRect(left, frame.top(), right - left, frame.height());
        if (frame.intersects(area)) {
            const bool selected = selection->isSelected(current);
            QPen pen(palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
            pen.setStyle(Qt::DotLine);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(frame.adjusted(0, 0, -1, -1));
        }
    }
}

void TDBGrid::updateRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    viewport()->update(
        QRect(0, rowViewportPosition(row), viewport()->width(), QTableView::rowHeight(row)));
}

void TDBGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    updateRow(currentIndex().row());
}

void TDBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    updateRow(currentIndex().row());
}

bool TDBGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A text the cell cuts off is shown whole in a tool tip.
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text
            = index.isValid() ? m_model->cellText(index.row(), index.column()) : QString();
        const QRect cell = visualRect(index);
        QStringList tip;
        if (!text.isEmpty() && m_texts->get(text, font()).width > cell.width() - 2 * kCellPadding)
            tip << text;
        // What the row's picture means.
        if (index.isValid() && index.column() == m_model->lookColumn())
            if (const QString look = m_model->rowLook(index.row()).toolTip; !look.isEmpty())
                tip << look;
        if (!tip.isEmpty())
            QToolTip::showText(help->globalPos(), tip.join(u'\n'), viewport(), cell);
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(event);
}

void TDBGrid::holdBackRowsBeyond(int rows)
{
    m_model->holdBackRowsBeyond(rows);
}

void TDBGrid::showAllRows()
{
    m_model->showAllRows();
}

void TDBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // Rows held back still count in the scroll bar, a row to a step: it looks and
    // moves as it will once they are there.
    if (const int held = m_model->heldBackRows(); held > 0) {
        QScrollBar *bar = verticalScrollBar();
        bar->setRange(bar->minimum(), bar->maximum() + held);
    }
}

void TDBGrid::followTable(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The column the user was in, also across a reset of the rows.
    int column = currentIndex().isValid() ? currentIndex().column() : m_lastColumn;
    if (column < 0 || column >= m_model->columnCount())
        column = 0;
    if (m_model->columnCount() == 0)
        return;
    const QModelIndex index = m_model->index(row, column);
    m_following = true;
    if (m_options & dgMultiSelect) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        selectionModel()->setCurrentIndex(index,
            QItemSelectionModel::ClearAndSelect
                | ((m_options & dgRowSelect) ? QItemSelectionModel::Rows
                                             : QItemSelectionModel::NoUpdate));
    }
    m_following = false;
    scrollTo(index);
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        m_lastColumn = current.column();
    if (previous.isValid() && previous.row() != current.row())
        verticalHeader()->viewport()->update();
    // The focus frame spans the whole row: repaint both rows, not only the two cells.
    if (m_options & dgRowSelect) {
        updateRow(previous.row());
        updateRow(current.row());
    }
    if (m_following || !current.isValid() || !m_model->inStep())
        return;
    TTable *t = m_model->table();
    if (current.row() == t->currentRow())
        return;
    try {
        t->moveToRow(current.row());
    } catch (const EDBEngineError &) {
        // The row went away under a frozen view; the thaw resets the grid.
    }
}

void TDBGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    m_selectedRowsDirty = true;
    emit selectedRowsChanged();
}

const QList<TRowKey> &TDBGrid::SelectedRows() const
{
    if (!m_selectedRowsDirty)
        return m_selectedRows;
    m_selectedRows.clear();
    m_selectedRowsDirty = false;
    // Rows of a table that changed behind a frozen view are no longer the rows that
    // were selected; the reset that follows the thaw empties the selection.
    if (!m_model->inStep())
        return m_selectedRows;
    const TTable *t = m_model->table();
    std::vector<TRowKey> keys;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            keys.push_back(t->rowKeyAt(row));
    }
    std::sort(keys.begin(), keys.end(),
        [](TRowKey a, TRowKey b) { return TTable::CompareRowKeys(a, b) < 0; });
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    m_selectedRows = QList<TRowKey>(keys.begin(), keys.end());
    return m_selectedRows;
}

bool TDBGrid::CurrentRowSelected() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && selectionModel()->isSelected(current);
}

void TDBGrid::setCurrentRowSelected(bool selected)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    selectionModel()->select(current,
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
            | QItemSelectionModel::Rows);
}

void TDBGrid::setPopupMenu(QMenu *menu)
{
    m_popupMenu = menu;
}

QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const bool toEnds = action == MoveHome || action == MoveEnd;
    if (toEnds && (m_options & dgRowSelect) && m_model->rowCount() > 0) {
        // With whole rows selected Home and End go to the first and last record and
        // keep the column, so the grid does not scroll sideways.
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return m_model->index(action == MoveHome ? 0 : m_model->rowCount() - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Space && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        if ((m_options & dgMultiSelect) && currentIndex().isValid())
            selectionModel()->select(
                currentIndex(), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
        const QRect cell = visualRect(currentIndex());
        const QPoint local = cell.isValid() ? cell.center() : QPoint(0, 0);
        QContextMenuEvent menuEvent(
            QContextMenuEvent::Keyboard, local, viewport()->mapToGlobal(local));
        contextMenuEvent(&menuEvent);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_popupMenu) {
        event->ignore();
        return;
    }
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect cell = visualRect(currentIndex());
        at = viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0));
    }
    m_popupMenu->popup(at);
    event->accept();
}

} // namespace qb
