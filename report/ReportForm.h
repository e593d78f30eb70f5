#pragma once

#include "platform/reports/ReportDefinition.h"
#include "report/TableDataSet.h"

#include <QObject>

class TDM1;

// The form that holds the catalog report of the current file: the fields of the file,
// its author and category, and its description, laid out in bands for the report
// engine. It is never shown; the print, preview and save commands create it, hand its
// definition to the engine and release it again (see CatalogReport.h).
//
// The report reads the data module's tables through its data sources: the files as
// DataSource1 shows them (Table1, from its first record on), the author through
// DataSource2 and the category through DataSource3, which follow the files table.
//
// Page: A4 portrait, one column, no left margin and no column margin, no page frame.
// Bands, in printing order:
//   PageHeader  24 high, on every page: the title "Quillbase".
//   QRBand2     415 high, once per file record: fourteen captions and their fields.
//   Detail      154 high, right after each QRBand2 (the link DetailLink, which has no
//               data of its own): the author's name, URL, contact and address, and the
//               category.
//   QRBand1     420 high, the page footer: "Description:" and the file's description in
//               a box 681 wide that grows downward to hold the whole text.
// Positions are pixels at 96 per inch from the band's top left corner. Captions are
// Arial 13 px, black, italic and underlined, right-aligned in their boxes; values Arial
// 13 px regular in boxes that grow to the width of their text, except the file's URL
// (a fixed 283 wide) and the description. Boxes are 16 high.
class TQRMDForm : public QObject
{
    Q_OBJECT

public:
    // Reads the tables of the program's data module (DM1), which must exist.
    explicit TQRMDForm(QObject *owner);
    // Reads the tables of `dm`, which must outlive the form.
    TQRMDForm(TDM1 &dm, QObject *owner);
    ~TQRMDForm() override;

    const qb::ReportDefinition &definition() const { return m_report; }

    // The bands, by their names in the layout; owned by the definition.
    qb::ReportBand *PageHeader = nullptr;
    qb::ReportBand *QRBand2 = nullptr;
    qb::ReportBand *Detail = nullptr;
    qb::ReportBand *QRBand1 = nullptr;

private:
    void build();

    TableDataSet m_files; // DataSource1: Table1, FILES.DB
    TableDataSet m_sites; // DataSource2: Table2, SITES.DB, the file's author
    TableDataSet m_categories; // DataSource3: Table3, CAT.DB, the file's category
    qb::ReportDefinition m_report;
};

// The report form while a report command runs, else null.
extern TQRMDForm *QRMDForm;

// The program's data module, which the report reads; raises the engine's error when
// the catalog is not loaded.
TDM1 &programDataModule();
