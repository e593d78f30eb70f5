#include "platform/reports/ReportDefinition.h"

using namespace Qt::StringLiterals;

namespace qb {

QFont TextStyle::font() const
{
    QFont f;
    f.setFamilies({family});
    f.setPixelSize(qMax(1, pixelSize));
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    // Unhinted outlines give the same advances on every device, so text measured once
    // in pixels lines up the same way on the screen, in a PDF and on a printer.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString ReportElement::describe() const
{
    if (!name.isEmpty())
        return name;
    if (kind == Kind::Field)
        return u"field %1"_s.arg(fieldName);
    return u"caption \"%1\""_s.arg(caption);
}

ReportElement &ReportBand::addCaption(QString text, QRect box, TextStyle style, TextAlign align)
{
    ReportElement &e = elements.emplace_back();
    e.kind = ReportElement::Kind::Caption;
    e.caption = std::move(text);
    e.box = box;
    e.style = std::move(style);
    e.align = align;
    return e;
}

ReportElement &ReportBand::addField(
    ReportDataSet &source, QString fieldName, QRect box, TextStyle style, BoxSizing sizing)
{
    ReportElement &e = elements.emplace_back();
    e.kind = ReportElement::Kind::Field;
    e.dataSet = &source;
    e.fieldName = std::move(fieldName);
    e.box = box;
    e.style = std::move(style);
    e.sizing = sizing;
    return e;
}

QPageLayout PageSetup::pageLayout() const
{
    return QPageLayout(pageSize, orientation, QMarginsF(), QPageLayout::Millimeter);
}

ReportBand &ReportDefinition::addBand(ReportBand::Kind kind, QString name, int height)
{
    ReportBand &b = bands.emplace_back();
    b.kind = kind;
    b.name = std::move(name);
    b.height = height;
    return b;
}

const ReportBand *ReportDefinition::band(ReportBand::Kind kind) const
{
    for (const ReportBand &b : bands) {
        if (b.kind == kind)
            return &b;
    }
    return nullptr;
}

static QString bandLabel(const ReportBand &b)
{
    if (!b.name.isEmpty())
        return u"band \"%1\""_s.arg(b.name);
    switch (b.kind) {
    case ReportBand::Kind::PageHeader:
        return u"the page header band"_s;
    case ReportBand::Kind::Detail:
        return u"the detail band"_s;
    case ReportBand::Kind::SubDetail:
        return u"a sub-detail band"_s;
    case ReportBand::Kind::PageFooter:
        return u"the page footer band"_s;
    }
    return u"a band"_s;
}

Result<void> ReportDefinition::validate() const
{
    auto invalid = [this](const QString &what) {
        const QString report
            = title.isEmpty() ? u"The report"_s : u"The report \"%1\""_s.arg(title);
        return makeError(Error::InvalidRequest, u"%1 cannot be printed: %2."_s.arg(report, what));
    };

    if (!page.pageSize.isValid())
        return invalid(u"its paper size is not valid"_s);
    const QMarginsF m = page.margins;
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
        return invalid(u"a page margin is negative"_s);

    int headers = 0, footers = 0, details = 0;
    for (const ReportBand &b : bands) {
        switch (b.kind) {
        case ReportBand::Kind::PageHeader:
            ++headers;
            break;
        case ReportBand::Kind::PageFooter:
            ++footers;
            break;
        case ReportBand::Kind::Detail:
            ++details;
            if (!b.dataSet)
                return invalid(u"%1 has no data set to repeat for"_s.arg(bandLabel(b)));
            break;
        case ReportBand::Kind::SubDetail:
            break;
        }
        if (b.height < 0)
            return invalid(u"%1 has a negative height"_s.arg(bandLabel(b)));
        for (const ReportElement &e : b.elements) {
            if (e.box.width() < 0 || e.box.height() < 0)
                return invalid(u"%1 in %2 has a negative size"_s.arg(e.describe(), bandLabel(b)));
            if (e.style.pixelSize <= 0)
                return invalid(u"%1 in %2 has no font size"_s.arg(e.describe(), bandLabel(b)));
            if (e.kind == ReportElement::Kind::Field && (!e.dataSet || e.fieldName.isEmpty()))
                return invalid(
                    u"%1 in %2 names no data set or no field"_s.arg(e.describe(), bandLabel(b)));
        }
    }
    if (headers > 1)
        return invalid(u"it has more than one page header band"_s);
    if (footers > 1)
        return invalid(u"it has more than one page footer band"_s);
    if (details > 1)
        return invalid(u"it has more than one detail band"_s);
    if (details == 0 && band(ReportBand::Kind::SubDetail))
        return invalid(u"it has a sub-detail band but no detail band to follow"_s);
    return {};
}

} // namespace qb
