#include "platform/reports/ReportLayout.h"

#include "platform/reports/ReportDataSet.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

constexpr qreal kEpsilon = 0.01;
constexpr qreal kPixelsPerInch = 96;
constexpr qreal kPixelsPerMillimetre = kPixelsPerInch / 25.4;
// A one-line box cannot show more than a page's width of text; longer texts are cut
// here so that shaping stays cheap and within the text engine's coordinate range.
constexpr qsizetype kMaxOneLineChars = 20000;
// The least room a page must leave between header and footer for the data bands, so
// that a band split across pages advances by a useful amount on each.
constexpr qreal kMinDataRoom = 16;

// A clipped box keeps this much of its font's size around it: glyphs reach past their
// advance (italic slants, side bearings), and a box sized to its text on another
// system's font metrics may be a pixel short.
constexpr qreal kClipRoom = 0.25;

const QChar kEllipsis(0x2026);

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The text of a one-line box: line breaks and tabs show as single spaces.
QString oneLine(const QString &text)
{
    QString s = text.left(kMaxOneLineChars);
    s.replace(u"\r\n"_s, u" "_s);
    for (QChar &c : s) {
        if (isLineBreak(c) || c == u'\t')
            c = u' ';
    }
    return s;
}

// The text of a growing box: every kind of line break becomes the one the text engine
// breaks a line at. A run of more than kMaxWordChars characters without a space gets a
// zero-width space after every kMaxWordChars of them: the text engine breaks such a run
// anywhere, but takes time that grows with the square of the run's length to find out,
// and a damaged catalog can hold runs of megabytes.
constexpr qsizetype kMaxWordChars = 1000;

QString withLineBreaks(const QString &text)
{
    QString s;
    s.reserve(text.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the \n that follows makes the break
        if (isLineBreak(c))
            c = QChar::LineSeparator;
        if (c.isSpace()) {
            run = 0;
        } else if (++run > kMaxWordChars && !c.isLowSurrogate()) {
            s.append(QChar(0x200B));
            run = 1;
        }
        s.append(c);
    }
    return s;
}

Qt::Alignment toQt(TextAlign align)
{
    switch (align) {
    case TextAlign::Left:
        return Qt::AlignLeft;
    case TextAlign::Right:
        return Qt::AlignRight;
    case TextAlign::Center:
        return Qt::AlignHCenter;
    }
    return Qt::AlignLeft;
}

// Shapes `text` into lines of `width` pixels, placed one under the other from (0, 0).
// Design metrics keep the advances independent of the device's resolution.
std::shared_ptr<QTextLayout> shape(
    const QString &text, const QFont &font, TextAlign align, bool wrap, qreal width)
{
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(toQt(align));
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(qMax<qreal>(width, 0));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

qreal linesHeight(const QTextLayout &layout, int count)
{
    if (count <= 0)
        return 0;
    const QTextLine last = layout.lineAt(count - 1);
    return last.y() + last.height();
}

// The longest start of `text` that fits in `width` pixels followed by an ellipsis.
QString elide(const QString &text, const QFont &font, qreal width)
{
    const QString line = oneLine(text);
    const auto ellipsis = shape(QString(kEllipsis), font, TextAlign::Left, false, width);
    const qreal room = width - ellipsis->lineAt(0).naturalTextWidth();
    const auto measured = shape(line, font, TextAlign::Left, false, width);
    if (measured->lineCount() == 0)
        return QString(kEllipsis);
    const QTextLine l = measured->lineAt(0);
    int pos = room <= 0 ? 0 : l.xToCursor(room, QTextLine::CursorBetweenCharacters);
    while (pos > 0 && l.cursorToX(pos) > room + kEpsilon)
        pos = measured->previousCursorPosition(pos);
    QString kept = line.left(pos);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept + kEllipsis;
}

struct TextResult
{
    LaidOutText text;
    qreal textHeight = 0;
};

// Lays out one element with its text. A growing box whose lines would reach below
// `maxBottom` (band pixels) keeps the lines that fit and ends the last in an ellipsis.
TextResult layoutText(const ReportElement &e, const QString &raw, std::optional<qreal> maxBottom)
{
    TextResult r;
    LaidOutText &t = r.text;
    t.element = &e;
    const QFont font = e.style.font();
    const QRectF box(e.box);

    switch (e.sizing) {
    case BoxSizing::Fixed:
        t.text = oneLine(raw);
        t.lines = shape(t.text, font, e.align, false, box.width());
        t.box = box;
        t.clipped = true;
        break;
    case BoxSizing::AutoWidth: {
        t.text = oneLine(raw);
        auto lines = shape(t.text, font, TextAlign::Left, false, box.width());
        const qreal width = lines->lineCount() > 0 ? lines->lineAt(0).naturalTextWidth() : 0;
        t.box = QRectF(box.left(), box.top(), width, box.height());
        t.lines = std::move(lines);
        break;
    }
    case BoxSizing::GrowDown: {
        t.text = withLineBreaks(raw);
        auto lines = shape(t.text, font, e.align, true, box.width());
        int visible = lines->lineCount();
        if (maxBottom && box.top() + linesHeight(*lines, visible) > *maxBottom + kEpsilon) {
            int fit = 0;
            while (
                fit < visible && box.top() + linesHeight(*lines, fit + 1) <= *maxBottom + kEpsilon)
                ++fit;
            t.shortened = true;
            if (fit == 0) {
                t.text.clear();
            } else {
                // The last line keeps what fits of its paragraph, and the ellipsis.
                const int start = lines->lineAt(fit - 1).textStart();
                qsizetype end = t.text.indexOf(QChar::LineSeparator, start);
                if (end < 0)
                    end = t.text.size();
                t.text
                    = t.text.left(start) + elide(t.text.mid(start, end - start), font, box.width());
            }
            lines = shape(t.text, font, e.align, true, box.width());
            visible = qMin(fit, lines->lineCount());
        }
        r.textHeight = linesHeight(*lines, visible);
        t.box = QRectF(box.left(), box.top(), box.width(), qMax(box.height(), r.textHeight));
        t.lines = std::move(lines);
        t.visibleLines = visible;
        return r;
    }
    }
    t.visibleLines = t.lines->lineCount();
    r.textHeight = linesHeight(*t.lines, t.visibleLines);
    return r;
}

void mergeSpans(std::vector<std::pair<qreal, qreal>> &spans)
{
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<qreal, qreal>> merged;
    for (const auto &s : spans) {
        if (!merged.empty() && s.first < merged.back().second - kEpsilon)
            merged.back().second = qMax(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    spans = std::move(merged);
}

QString bandName(const ReportBand &b)
{
    if (!b.name.isEmpty())
        return b.name;
    switch (b.kind) {
    case ReportBand::Kind::PageHeader:
        return u"page header"_s;
    case ReportBand::Kind::Detail:
        return u"detail"_s;
    case ReportBand::Kind::SubDetail:
        return u"sub-detail"_s;
    case ReportBand::Kind::PageFooter:
        return u"page footer"_s;
    }
    return {};
}

// Lays out one band for one record. `maxHeight` caps the growth of a page
// header; the names of boxes shortened by it are added to `shortened`.
LaidOutBand layoutBand(const ReportBand &band, const QStringList &texts, int record,
    std::optional<qreal> maxHeight = {}, QStringList *shortened = nullptr)
{
    LaidOutBand out;
    out.band = &band;
    out.record = record;
    out.height = band.height;
    std::optional<qreal> maxBottom;
    if (maxHeight)
        maxBottom = qMax<qreal>(*maxHeight, band.height);
    int i = 0;
    for (const ReportElement &e : band.elements) {
        TextResult r = layoutText(e, texts.value(i++), maxBottom);
        if (e.sizing == BoxSizing::GrowDown)
            out.height = qMax(out.height, e.box.top() + r.textHeight);
        for (int l = 0; l < r.text.visibleLines; ++l) {
            const QTextLine line = r.text.lines->lineAt(l);
            const qreal top = r.text.box.top() + line.y();
            out.lineSpans.emplace_back(top, top + line.height());
        }
        if (r.text.shortened && shortened) {
            const QString note = u"%1: %2"_s.arg(bandName(band), e.describe());
            if (!shortened->contains(note))
                shortened->append(note);
        }
        out.texts.push_back(std::move(r.text));
    }
    mergeSpans(out.lineSpans);
    return out;
}

// Where to end the part of a band that starts at `from` when the page has room down to
// `limit` (both band pixels, limit > from): at the top of the line that `limit` would cut,
// unless that line starts the part, in which case the cut goes through it.
qreal chooseCut(const LaidOutBand &b, qreal from, qreal limit)
{
    const auto &spans = b.lineSpans;
    auto it = std::upper_bound(spans.begin(), spans.end(), limit,
        [](qreal y, const std::pair<qreal, qreal> &s) { return y < s.first; });
    if (it == spans.begin())
        return limit;
    --it;
    if (limit < it->second - kEpsilon && it->first > from + kEpsilon && it->first < limit)
        return it->first;
    return limit;
}

class Paginator
{
public:
    Paginator(const ReportDefinition &definition, const ReportContent &content, QSizeF paper)
        : m_definition(definition)
        , m_content(content)
    {
        m_header = definition.band(ReportBand::Kind::PageHeader);
        m_detail = definition.band(ReportBand::Kind::Detail);
        m_footer = definition.band(ReportBand::Kind::PageFooter);
        for (const ReportBand &b : definition.bands) {
            if (b.kind == ReportBand::Kind::SubDetail)
                m_subDetails.push_back(&b);
        }
        m_out.paper = paper;
        m_out.pageFrame = definition.page.frame;
        const QMarginsF m = definition.page.margins * kPixelsPerMillimetre;
        m_out.body = QRectF(QPointF(0, 0), paper).marginsRemoved(m);
        m_footers.resize(content.records.size() + 1);
    }

    Result<ReportLayout> run()
    {
        const qreal bodyHeight = m_out.body.height();
        if (m_out.body.width() <= 0 || bodyHeight <= 0)
            return tooSmall(u"the margins leave no room on the paper"_s);

        m_dataMax = 0;
        if (m_detail) {
            m_dataMax = m_detail->height;
            for (const ReportBand *b : m_subDetails)
                m_dataMax = qMax<qreal>(m_dataMax, b->height);
        }
        const bool hasRecords = m_detail && !m_content.records.empty();
        const qreal pageBands = nominal(m_header) + nominal(m_footer);
        const qreal room = bodyHeight - pageBands;
        // With records to print, the room must take a band as defined or, for taller
        // bands that are split across pages, a useful part of one on each page.
        const qreal needed = hasRecords ? qMax<qreal>(1, qMin(m_dataMax, kMinDataRoom)) : kEpsilon;
        if (room < needed)
            return tooSmall(u"the page header and footer take %1 of the %2 pixels between "
                            "the margins"_s.arg(qRound(pageBands))
                                .arg(qRound(bodyHeight)));

        if (!hasRecords) {
            startPage(-1);
            finishPage();
            finishFooter(m_lastRecord);
        } else {
            startPage(0);
            for (int r = 0; r < int(m_content.records.size()); ++r) {
                const ReportContent::Record &rec = m_content.records[size_t(r)];
                place(layoutBand(*m_detail, rec.detail, r), r);
                for (size_t k = 0; k < m_subDetails.size(); ++k) {
                    const QStringList none;
                    const QStringList &texts = k < rec.subDetails.size() ? rec.subDetails[k] : none;
                    place(layoutBand(*m_subDetails[k], texts, r), r);
                }
            }
            finishPage();
            finishFooter(m_lastRecord);
        }
        return std::move(m_out);
    }

private:
    static qreal nominal(const ReportBand *b) { return b ? b->height : 0; }

    Error tooSmall(const QString &why) const
    {
        const QString report = m_definition.title.isEmpty()
            ? u"The report"_s
            : u"The report \"%1\""_s.arg(m_definition.title);
        return makeError(Error::InvalidRequest,
            u"%1 does not fit on this paper: %2. Choose a larger paper or smaller margins."_s.arg(
                report, why));
    }

    const QStringList &headerTexts(int r) const
    {
        return r < 0 ? m_content.headerAtEnd : m_content.records[size_t(r)].header;
    }
    const QStringList &footerTexts(int r) const
    {
        return r < 0 ? m_content.footerAtEnd : m_content.records[size_t(r)].footer;
    }

    qreal headerCap() const
    {
        return qMax(nominal(m_header), m_out.body.height() - nominal(m_footer) - m_dataMax);
    }

    // The footer of record r, laid out whole; laid out once.
    const LaidOutBand &uncappedFooter(int r)
    {
        std::optional<LaidOutBand> &slot = m_footers[size_t(r + 1)];
        if (!slot)
            slot = layoutBand(*m_footer, footerTexts(r), r);
        return *slot;
    }

    // Makes record r's footer the one being printed, from its top, unless it is already.
    void takeFooter(int r)
    {
        if (m_footerBand >= 0 && m_footerRecord == r)
            return;
        m_footerRecord = r;
        m_footerBand = addBand(uncappedFooter(r));
        m_footerFrom = 0;
    }

    // The most a footer that is printed on every page of its record may take: what the
    // page has room for while the tallest data band as defined still fits.
    qreal footerCap() const
    {
        return qMax(nominal(m_footer), m_out.body.height() - m_headerHeight - m_dataMax);
    }

    // A footer that needs more than footerCap() is long: it is printed once, and
    // continues on the following pages where its page has no room for the rest.
    bool isLongFooter(int r)
    {
        return m_footer && uncappedFooter(r).height > footerCap() + kEpsilon;
    }

    // What of record r's long footer is still to be printed, in band pixels.
    qreal footerRest(int r)
    {
        if (!m_footer)
            return 0;
        if (m_footerBand >= 0 && m_footerRecord == r)
            return qMax<qreal>(0, m_out.bands[size_t(m_footerBand)].height - m_footerFrom);
        return uncappedFooter(r).height;
    }

    // The space a page keeps free below the data bands of record r for its footer: all of
    // it, unless it is long; then the footer as defined, or what is left of it if that
    // is less, and the footer takes what the page has left below its last band and
    // continues on the next pages.
    qreal footerReserve(int r)
    {
        if (!m_footer)
            return 0;
        if (!isLongFooter(r))
            return uncappedFooter(r).height;
        return qMin(footerRest(r), nominal(m_footer));
    }

    // Puts the next part of the current footer on the page: as much as `space` holds,
    // cut between two lines, with its bottom on the page's bottom margin (atBottom) or
    // its top at the page's current position.
    void addFooterPiece(qreal space, bool atBottom)
    {
        const LaidOutBand &b = m_out.bands[size_t(m_footerBand)];
        const qreal rest = b.height - m_footerFrom;
        const qreal to = rest <= space + kEpsilon
            ? b.height
            : chooseCut(b, m_footerFrom, m_footerFrom + qMax<qreal>(space, 1));
        const qreal top = atBottom ? m_out.body.bottom() - (to - m_footerFrom) : m_y;
        m_page.pieces.push_back({m_footerBand, top, m_footerFrom, to});
        m_footerFrom = to;
    }

    int addBand(LaidOutBand band)
    {
        m_out.bands.push_back(std::move(band));
        return int(m_out.bands.size()) - 1;
    }

    void addPiece(int band, qreal from, qreal to, int record)
    {
        m_page.pieces.push_back({band, m_y, from, to});
        m_y += to - from;
        m_hasData = true;
        m_lastRecord = record;
    }

    void startPage(int r)
    {
        m_page = {};
        m_hasData = false;
        m_lastRecord = r;
        m_y = m_out.body.top();
        m_headerHeight = 0;
        if (m_header) {
            LaidOutBand b = layoutBand(*m_header, headerTexts(r), r, headerCap(), &m_out.shortened);
            m_headerHeight = b.height;
            const qreal h = b.height;
            m_page.pieces.push_back({addBand(std::move(b)), m_y, 0, h});
            m_y += h;
        }
    }

    // Ends the page with the footer of its last record: whole, or for a long footer as
    // far as the page has room for it (a long footer printed whole on an earlier page is
    // not printed again).
    void finishPage()
    {
        const int r = m_lastRecord;
        if (m_footer && !isLongFooter(r)) {
            const qreal h = uncappedFooter(r).height;
            m_page.pieces.push_back({addBand(uncappedFooter(r)), m_out.body.bottom() - h, 0, h});
        } else if (m_footer && footerRest(r) > kEpsilon) {
            // A sliver of room (a footer defined with no height) is left empty: the
            // footer goes on where there is room for it.
            const qreal space = m_out.body.bottom() - m_y;
            if (space + kEpsilon >= qMin(kMinDataRoom, footerRest(r))) {
                takeFooter(r);
                addFooterPiece(space, true);
            }
        }
        m_out.pages.push_back(std::move(m_page));
        m_page = {};
    }

    // Prints what is left of record r's long footer on pages of its own, each under the
    // record's page header.
    void finishFooter(int r)
    {
        if (!m_footer || !isLongFooter(r) || footerRest(r) <= kEpsilon)
            return;
        takeFooter(r);
        while (m_out.bands[size_t(m_footerBand)].height - m_footerFrom > kEpsilon) {
            startPage(m_footerRecord);
            addFooterPiece(m_out.body.bottom() - m_y, false);
            m_out.pages.push_back(std::move(m_page));
            m_page = {};
        }
    }

    // Puts a detail or sub-detail band of record r on the pages.
    void place(LaidOutBand band, int r)
    {
        const qreal h = band.height;
        auto bottom = [&] { return m_out.body.bottom() - footerReserve(r); };
        // A footer that has begun to print is printed whole before another record's bands.
        const bool footerOwed = m_hasData && m_lastRecord != r && m_footerBand >= 0
            && m_footerRecord == m_lastRecord && m_footerFrom > kEpsilon
            && footerRest(m_lastRecord) > kEpsilon;
        if (footerOwed || (m_y + h > bottom() + kEpsilon && m_hasData)) {
            finishPage();
            if (m_lastRecord != r)
                finishFooter(m_lastRecord);
            startPage(r);
        }
        if (m_y + h <= bottom() + kEpsilon) {
            addPiece(addBand(std::move(band)), 0, h, r);
            return;
        }
        // Taller than a whole page's room: split it, page by page.
        const int index = addBand(std::move(band));
        qreal from = 0;
        for (;;) {
            // run() made sure that a fresh page has room; the floor only keeps a mistake
            // in that from ever turning into an endless run of pages.
            const qreal room = qMax<qreal>(bottom() - m_y, 1);
            if (h - from <= room + kEpsilon) {
                addPiece(index, from, h, r);
                return;
            }
            const qreal cut = chooseCut(m_out.bands[size_t(index)], from, from + room);
            addPiece(index, from, cut, r);
            finishPage();
            startPage(r);
            from = cut;
        }
    }

    const ReportDefinition &m_definition;
    const ReportContent &m_content;
    const ReportBand *m_header = nullptr;
    const ReportBand *m_detail = nullptr;
    const ReportBand *m_footer = nullptr;
    std::vector<const ReportBand *> m_subDetails;
    qreal m_dataMax = 0;
    ReportLayout m_out;
    std::vector<std::optional<LaidOutBand>> m_footers; // by record + 1; [0] for none
    // The footer being printed: its record, its band in m_out.bands (-1 for none yet)
    // and how far down it has been printed, in band pixels.
    int m_footerRecord = -1;
    int m_footerBand = -1;
    qreal m_footerFrom = 0;

    ReportPage m_page;
    qreal m_y = 0;
    qreal m_headerHeight = 0;
    int m_lastRecord = -1;
    bool m_hasData = false;
};

} // namespace

Result<ReportContent> readReport(const ReportDefinition &definition)
{
    if (Result<void> valid = definition.validate(); !valid)
        return valid.error();

    auto textsOf = [](const ReportBand *band) {
        QStringList texts;
        if (!band)
            return texts;
        texts.reserve(qsizetype(band->elements.size()));
        for (const ReportElement &e : band->elements) {
            texts.append(e.kind == ReportElement::Kind::Caption
                    ? e.caption
                    : e.dataSet->fieldText(e.fieldName));
        }
        return texts;
    };
    const ReportBand *header = definition.band(ReportBand::Kind::PageHeader);
    const ReportBand *detail = definition.band(ReportBand::Kind::Detail);
    const ReportBand *footer = definition.band(ReportBand::Kind::PageFooter);

    ReportContent content;
    if (detail) {
        ReportDataSet &master = *detail->dataSet;
        master.first();
        while (!master.atEnd()) {
            ReportContent::Record rec;
            rec.header = textsOf(header);
            rec.detail = textsOf(detail);
            for (const ReportBand &b : definition.bands) {
                if (b.kind == ReportBand::Kind::SubDetail)
                    rec.subDetails.push_back(textsOf(&b));
            }
            rec.footer = textsOf(footer);
            content.records.push_back(std::move(rec));
            master.next();
        }
    }
    if (content.records.empty()) {
        content.headerAtEnd = textsOf(header);
        content.footerAtEnd = textsOf(footer);
    }
    return content;
}

QSizeF paperPixels(const QPageLayout &layout)
{
    // Millimetres give every standard paper exactly; points are rounded to whole ones.
    return layout.fullRect(QPageLayout::Millimeter).size() * kPixelsPerMillimetre;
}

QSizeF paperPixels(const PageSetup &page)
{
    return paperPixels(page.pageLayout());
}

Result<ReportLayout> layoutReport(
    const ReportDefinition &definition, const ReportContent &content, QSizeF paperPixels)
{
    if (Result<void> valid = definition.validate(); !valid)
        return valid.error();
    return Paginator(definition, content, paperPixels).run();
}

void paintReportPage(QPainter &painter, const ReportLayout &layout, int pageIndex)
{
    if (pageIndex < 0 || pageIndex >= int(layout.pages.size()))
        return;
    const ReportPage &page = layout.pages[size_t(pageIndex)];
    const QRectF &body = layout.body;
    // Far enough outside the paper to mean "no edge" for a clip.
    const qreal far = 4 * (layout.paper.width() + layout.paper.height());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Backgrounds and frames first, then every text: a caption that reaches out of its
    // band (a negative top) is never covered by the neighbouring band's background.
    for (int pass = 0; pass < 2; ++pass) {
        for (const PagePiece &piece : page.pieces) {
            const LaidOutBand &b = layout.bands[size_t(piece.band)];
            painter.save();
            // A band split across pages shows only its part; the outer edges of the first
            // and last parts stay open like those of a whole band.
            const bool cutAbove = piece.from > kEpsilon;
            const bool cutBelow = piece.to < b.height - kEpsilon;
            if (cutAbove || cutBelow) {
                const qreal top = cutAbove ? piece.top : -far;
                const qreal bottom = cutBelow ? piece.top + (piece.to - piece.from) : far;
                painter.setClipRect(QRectF(-far, top, 2 * far, bottom - top));
            }
            painter.translate(body.left(), piece.top - piece.from);
            const QRectF bandRect(0, 0, body.width(), b.height);
            if (pass == 0) {
                if (b.band->color.alpha() > 0)
                    painter.fillRect(bandRect, b.band->color);
                if (b.band->frame) {
                    painter.setPen(QPen(Qt::black, 1));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(bandRect);
                }
            } else {
                for (const LaidOutText &t : b.texts) {
                    painter.save();
                    painter.setPen(t.element->style.color);
                    if (t.clipped) {
                        const qreal room = kClipRoom * t.element->style.pixelSize;
                        painter.setClipRect(
                            t.box.adjusted(-room, -room, room, room), Qt::IntersectClip);
                    }
                    for (int l = 0; l < t.visibleLines; ++l) {
                        const QTextLine line = t.lines->lineAt(l);
                        // A part of a split band draws only its own lines: clipped lines
                        // would still be in a PDF's text, found twice by a search.
                        const qreal lineTop = t.box.top() + line.y();
                        if ((cutAbove && lineTop + line.height() <= piece.from + kEpsilon)
                            || (cutBelow && lineTop >= piece.to - kEpsilon))
                            continue;
                        line.draw(&painter, t.box.topLeft());
                    }
                    painter.restore();
                }
            }
            painter.restore();
        }
    }
    if (layout.pageFrame) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(body);
    }
    painter.restore();
}

} // namespace qb
