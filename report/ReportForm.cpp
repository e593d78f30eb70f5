#include "report/ReportForm.h"

#include "catalog/DM1.h"
#include "platform/tables/EDBEngineError.h"

using namespace Qt::StringLiterals;
using namespace qb;

TQRMDForm *QRMDForm = nullptr;

TDM1 &programDataModule()
{
    if (!DM1)
        throw EDBEngineError(u"The report cannot be made: the catalog is not loaded."_s);
    return *DM1;
}

namespace {

TextStyle captionStyle()
{
    TextStyle s; // Arial 13 px black
    s.italic = true;
    s.underline = true;
    return s;
}

TextStyle valueStyle()
{
    return TextStyle(); // Arial 13 px black regular
}

TextStyle titleStyle()
{
    TextStyle s;
    s.pixelSize = 20; // 15 pt
    s.bold = true;
    s.italic = true;
    return s;
}

// One caption and the field box beside it, as the layout places them.
struct Row
{
    const char16_t *caption;
    QRect captionBox; // left, top, width (height 16)
    const char16_t *field;
    QRect valueBox;
    BoxSizing sizing = BoxSizing::AutoWidth;
};

constexpr int kBoxHeight = 16;

void addRows(ReportBand &band, ReportDataSet &source, std::initializer_list<Row> rows)
{
    for (const Row &r : rows) {
        band.addCaption(
                QString::fromUtf16(r.caption), r.captionBox, captionStyle(), TextAlign::Right)
            .withSizing(BoxSizing::Fixed);
        band.addField(source, QString::fromUtf16(r.field), r.valueBox, valueStyle(), r.sizing)
            .withName(QString::fromUtf16(r.field));
    }
}

} // namespace

TQRMDForm::TQRMDForm(QObject *owner)
    : TQRMDForm(programDataModule(), owner)
{ }

TQRMDForm::TQRMDForm(TDM1 &dm, QObject *owner)
    : QObject(owner)
    , m_files(dm.DataSource1->DataSet())
    , m_sites(dm.DataSource2->DataSet())
    , m_categories(dm.DataSource3->DataSet())
{
    setObjectName(u"QRMDForm"_s);
    build();
}

TQRMDForm::~TQRMDForm()
{
    if (QRMDForm == this)
        QRMDForm = nullptr;
}

void TQRMDForm::build()
{
    constexpr int h = kBoxHeight;
    m_report.title = u"Quillbase"_s;
    m_report.page.pageSize = QPageSize(QPageSize::A4);
    m_report.page.orientation = QPageLayout::Portrait;
    m_report.page.margins.setLeft(0);
    m_report.page.frame = false;

    PageHeader = &m_report.addBand(ReportBand::Kind::PageHeader, u"PageHeader"_s, 24);
    // The title reaches 4 pixels above the band.
    PageHeader->addCaption(u"Quillbase"_s, {318, -4, 100, 24}, titleStyle())
        .withSizing(BoxSizing::Fixed);

    QRBand2 = &m_report.addBand(ReportBand::Kind::Detail, u"QRBand2"_s, 415);
    QRBand2->dataSet = &m_files;
    addRows(*QRBand2, m_files,
        {
            {u"File name:", {36, 4, 61, h}, u"FileName", {114, 4, 69, h}},
            {u"File size:", {44, 64, 53, h}, u"FileSize", {114, 64, 69, h}},
            {u"File type:", {44, 123, 53, h}, u"FileType", {114, 123, 69, h}},
            {u"File version:", {27, 183, 70, h}, u"FileVersion", {114, 183, 69, h}},
            {u"File URL:", {43, 243, 54, h}, u"FileURL", {114, 243, 283, h}, BoxSizing::Fixed},
            {u"Upload date:", {24, 302, 73, h}, u"UploadDate", {114, 302, 76, h}},
            {u"Condition:", {37, 362, 58, h}, u"Condition", {112, 362, 76, h}},
            {u"With demo:", {406, 4, 67, h}, u"WithDemo", {492, 4, 76, h}},
            {u"With source:", {399, 64, 74, h}, u"WithSource", {492, 64, 76, h}},
            {u"DSP_Support:", {390, 123, 83, h}, u"DSP_support", {492, 123, 76, h}},
            {u"Delphi 1.0:", {411, 183, 62, h}, u"D10", {492, 183, 76, h}},
            {u"Delphi 2.0:", {411, 243, 62, h}, u"D20", {492, 243, 76, h}},
            {u"Delphi 3.0:", {411, 302, 62, h}, u"D30", {492, 302, 76, h}},
            {u"C++ Builder 1.0:", {376, 362, 95, h}, u"C10", {490, 362, 76, h}},
        });

    // Printed once after every file record; its fields come from the tables that follow
    // the files table to the record just printed.
    Detail = &m_report.addBand(ReportBand::Kind::SubDetail, u"Detail"_s, 154);
    addRows(*Detail, m_sites,
        {
            {u"Author name:", {19, 4, 78, h}, u"AuthorName", {114, 4, 69, h}},
            {u"Author URL:", {402, 4, 71, h}, u"URL", {492, 4, 69, h}},
            {u"Contact:", {48, 63, 49, h}, u"Contact", {114, 63, 69, h}},
            {u"Author E-mail:", {390, 63, 83, h}, u"Contact-EMAIL", {492, 63, 69, h}},
        });
    addRows(*Detail, m_categories,
        {
            {u"Category:", {42, 124, 55, h}, u"Name", {112, 124, 69, h}},
        });

    QRBand1 = &m_report.addBand(ReportBand::Kind::PageFooter, u"QRBand1"_s, 420);
    QRBand1->addCaption(u"Description:"_s, {26, 22, 69, h}, captionStyle(), TextAlign::Right)
        .withSizing(BoxSizing::Fixed);
    QRBand1->addField(
               m_files, u"Description"_s, {36, 42, 681, h}, valueStyle(), BoxSizing::GrowDown)
        .withName(u"Description"_s);
}
