#pragma once

// In-test data sets and report definitions shared by the report engine's tests.

#include "platform/reports/ReportDataSet.h"
#include "platform/reports/ReportDefinition.h"

#include <QHash>
#include <QList>
#include <QString>

#include <stdexcept>

namespace qbtest {

using namespace Qt::StringLiterals;

using Row = QHash<QString, QString>;

// Records held in memory, read front to back. Counts how the engine moves it, and can
// fail on demand the way a damaged table would.
class RecordsDataSet : public qb::ReportDataSet
{
public:
    explicit RecordsDataSet(QList<Row> rows = {})
        : records(std::move(rows))
    { }

    void first() override
    {
        ++firstCalls;
        pos = 0;
        if (failAt == 0)
            throw std::runtime_error("the table cannot be read");
    }
    void next() override
    {
        ++nextCalls;
        ++pos;
        if (pos == failAt)
            throw std::runtime_error("the table cannot be read");
    }
    bool atEnd() const override { return pos >= records.size(); }
    QString fieldText(const QString &fieldName) const override
    {
        return atEnd() ? endText.value(fieldName) : records[pos].value(fieldName);
    }

    QList<Row> records;
    Row endText; // what the fields give at the end of the records
    qsizetype pos = 0;
    int firstCalls = 0;
    int nextCalls = 0;
    int failAt = -1; // first()/next() throw when they reach this record
};

// A table that follows a master by a key field, as a lookup of a file's author does: it
// has no position of its own, only the master's.
class LookupDataSet : public qb::ReportDataSet
{
public:
    LookupDataSet(const RecordsDataSet &master, QString keyField)
        : m_master(master)
        , m_keyField(std::move(keyField))
    { }

    void first() override { ++moves; }
    void next() override { ++moves; }
    bool atEnd() const override { return false; }
    QString fieldText(const QString &fieldName) const override
    {
        return rows.value(m_master.fieldText(m_keyField)).value(fieldName);
    }

    QHash<QString, Row> rows; // by key
    int moves = 0;

private:
    const RecordsDataSet &m_master;
    QString m_keyField;
};

inline qb::TextStyle captionStyle()
{
    qb::TextStyle s;
    s.italic = true;
    s.underline = true;
    return s;
}

inline Row fileRow(const QString &name, const QString &author, const QString &category,
    const QString &description = {})
{
    return Row {{u"FileName"_s, name}, {u"FileSize"_s, u"12345"_s},
        {u"FileURL"_s, u"http://example.org/files/"_s + name}, {u"Condition"_s, u"Freeware"_s},
        {u"WithDemo"_s, u"Yes"_s}, {u"Author"_s, author}, {u"Category"_s, category},
        {u"Description"_s, description}};
}

// A definition shaped like the program's catalog report: the title in the page header,
// file fields in the detail, the author and category in a sub-detail that reads two
// lookups following the files, and the description growing in the page footer.
struct CatalogLikeReport
{
    explicit CatalogLikeReport(QList<Row> fileRows)
        : files(std::move(fileRows))
        , sites(files, u"Author"_s)
        , categories(files, u"Category"_s)
    {
        using namespace qb;
        const TextStyle caption = captionStyle();
        const TextStyle value;

        definition.title = u"Quillbase"_s;
        definition.page.margins = {0, 10, 10, 10};

        ReportBand &header = definition.addBand(ReportBand::Kind::PageHeader, u"PageHeader"_s, 24);
        TextStyle title;
        title.pixelSize = 20;
        title.bold = true;
        title.italic = true;
        header.addCaption(u"Quillbase"_s, {318, -4, 100, 24}, title);

        ReportBand &detail = definition.addBand(ReportBand::Kind::Detail, u"QRBand2"_s, 415);
        detail.dataSet = &files;
        detail.addCaption(u"File name:"_s, {36, 4, 61, 16}, caption, TextAlign::Right);
        detail.addField(files, u"FileName"_s, {114, 4, 69, 16}, value);
        detail.addCaption(u"File size:"_s, {44, 64, 53, 16}, caption, TextAlign::Right);
        detail.addField(files, u"FileSize"_s, {114, 64, 69, 16}, value);
        detail.addCaption(u"File URL:"_s, {43, 243, 54, 16}, caption, TextAlign::Right);
        detail.addField(files, u"FileURL"_s, {114, 243, 283, 16}, value, BoxSizing::Fixed);
        detail.addCaption(u"Condition:"_s, {37, 362, 58, 16}, caption, TextAlign::Right);
        detail.addField(files, u"Condition"_s, {112, 362, 76, 16}, value);
        detail.addCaption(u"With demo:"_s, {406, 4, 67, 16}, caption, TextAlign::Right);
        detail.addField(files, u"WithDemo"_s, {492, 4, 76, 16}, value);

        ReportBand &sub = definition.addBand(ReportBand::Kind::SubDetail, u"Detail"_s, 154);
        sub.addCaption(u"Author name:"_s, {19, 4, 78, 16}, caption, TextAlign::Right);
        sub.addField(sites, u"AuthorName"_s, {114, 4, 69, 16}, value);
        sub.addCaption(u"Author URL:"_s, {402, 4, 71, 16}, caption, TextAlign::Right);
        sub.addField(sites, u"URL"_s, {492, 4, 69, 16}, value);
        sub.addCaption(u"Category:"_s, {42, 124, 55, 16}, caption, TextAlign::Right);
        sub.addField(categories, u"Name"_s, {112, 124, 69, 16}, value);

        ReportBand &footer = definition.addBand(ReportBand::Kind::PageFooter, u"QRBand1"_s, 420);
        footer.addCaption(u"Description:"_s, {26, 22, 69, 16}, caption, TextAlign::Right);
        footer.addField(files, u"Description"_s, {36, 42, 681, 16}, value, BoxSizing::GrowDown);
    }

    void addAuthor(const QString &key, const QString &name, const QString &url)
    {
        sites.rows.insert(key, Row {{u"AuthorName"_s, name}, {u"URL"_s, url}});
    }
    void addCategory(const QString &key, const QString &name)
    {
        categories.rows.insert(key, Row {{u"Name"_s, name}});
    }

    RecordsDataSet files;
    LookupDataSet sites;
    LookupDataSet categories;
    qb::ReportDefinition definition;
};

// A compact definition for page-breaking cases: a header, a detail and a sub-detail
// naming their record, and a footer naming the record it shows, all heights chosen by
// the test. No margins, so the page's whole height is the body.
struct CompactReport
{
    CompactReport(int records, int headerHeight, int detailHeight, int subHeight, int footerHeight)
    {
        using namespace qb;
        for (int i = 1; i <= records; ++i)
            data.records.append(Row {{u"Id"_s, QString::number(i)}, {u"Name"_s, u"R%1"_s.arg(i)},
                {u"Sub"_s, u"S%1"_s.arg(i)}});
        data.endText = Row {{u"Name"_s, u"none"_s}};

        definition.title = u"Compact"_s;
        definition.page.margins = {0, 0, 0, 0};
        ReportBand &header = definition.addBand(ReportBand::Kind::PageHeader, u"H"_s, headerHeight);
        header.addCaption(u"PageTop"_s, {10, 2, 80, 16});
        header.addField(data, u"Name"_s, {300, 2, 80, 16});
        ReportBand &detail = definition.addBand(ReportBand::Kind::Detail, u"D"_s, detailHeight);
        detail.dataSet = &data;
        detail.addField(data, u"Name"_s, {10, 2, 80, 16});
        if (subHeight >= 0) {
            ReportBand &sub = definition.addBand(ReportBand::Kind::SubDetail, u"S"_s, subHeight);
            sub.addField(data, u"Sub"_s, {30, 2, 80, 16});
        }
        ReportBand &footer = definition.addBand(ReportBand::Kind::PageFooter, u"F"_s, footerHeight);
        footer.addCaption(u"PageEnd"_s, {10, 2, 80, 16});
        footer.addField(data, u"Name"_s, {300, 2, 80, 16});
    }

    RecordsDataSet data;
    qb::ReportDefinition definition;
};

} // namespace qbtest
