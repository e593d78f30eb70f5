#include "report/CatalogReport.h"

#include "catalog/DM1.h"
#include "platform/reports/ReportEngine.h"
#include "platform/tables/EDBEngineError.h"
#include "platform/widgets/MessageBoxes.h"
#include "report/ReportForm.h"

#include <QCoreApplication>
#include <QDir>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

qb::ReportDialogs *g_dialogs = nullptr;

// The first failure of a run: the text its error box shows.
class FirstFailure
{
public:
    void keep(const QString &text)
    {
        if (!m_text)
            m_text = text;
    }
    void keep(const std::exception &e) { keep(qb::errorText(e)); }
    void keep(const qb::Error &e) { keep(e.message); }
    bool any() const { return m_text.has_value(); }
    const QString &text() const { return *m_text; }

private:
    std::optional<QString> m_text;
};

// Step 4: the engine's part of a run. Gives the outcome; a failure is kept.
using EngineStep = std::function<ReportOutcome(qb::ReportEngine &, FirstFailure &)>;

template<typename T>
bool succeeded(const qb::Result<T> &result, FirstFailure &failure)
{
    if (!result)
        failure.keep(result.error());
    return result.ok();
}

EngineStep engineStep(ReportAction action, const QString &pdfPath, QWidget *parent)
{
    switch (action) {
    case ReportAction::Print:
        return [parent](qb::ReportEngine &engine, FirstFailure &failure) {
            qb::Result<qb::PrintOutcome> printed = engine.print(parent);
            if (!succeeded(printed, failure))
                return ReportOutcome::Failed;
            return *printed == qb::PrintOutcome::Cancelled ? ReportOutcome::Cancelled
                                                           : ReportOutcome::Done;
        };
    case ReportAction::Preview:
        return [parent](qb::ReportEngine &engine, FirstFailure &failure) {
            return succeeded(engine.preview(parent), failure) ? ReportOutcome::Done
                                                              : ReportOutcome::Failed;
        };
    case ReportAction::SavePdf:
        return [pdfPath](qb::ReportEngine &engine, FirstFailure &failure) {
            return succeeded(engine.savePdf(pdfPath), failure) ? ReportOutcome::Done
                                                               : ReportOutcome::Failed;
        };
    }
    return {};
}

// Runs one restoring step; its failure is kept and the steps after it still run.
template<typename Step>
void restoring(FirstFailure &failure, Step &&step)
{
    try {
        step();
    } catch (const std::exception &e) {
        failure.keep(e);
    }
}

} // namespace

QString reportFilter(const QString &fileName)
{
    QString quoted = fileName;
    quoted.replace(u'\'', u"''"_s);
    return u"FileName = '%1'"_s.arg(quoted);
}

void setReportDialogs(qb::ReportDialogs *dialogs)
{
    g_dialogs = dialogs;
}

qb::ReportDialogs *reportDialogs()
{
    return g_dialogs;
}

namespace {

// Steps 1 to 8 around the engine's part. `reportLostRecord`: whether a failure to go
// back to the marked record is shown (step 6).
ReportOutcome runProcedure(TDM1 &dm, const EngineStep &step, bool reportLostRecord, QWidget *parent)
{
    TTable &files = *dm.Table1;
    FirstFailure failure;
    ReportOutcome outcome = ReportOutcome::Failed;

    // 1. What the grid shows now.
    const QString oldFilter = files.Filter();
    const TFilterOptions oldOptions = files.FilterOptions();
    const bool wasFiltered = files.Filtered();
    TBookmark mark = files.GetBookmark();

    try {
        // 2.
        if (!QRMDForm)
            QRMDForm = new TQRMDForm(dm, QCoreApplication::instance());

        // 3. Only the records of the current file's name, in the table's order. The name
        // is compared exactly: a filter set to ignore case, or to read a trailing "*" as
        // "begins with", would let other files in.
        if (!files.Active())
            throw EDBEngineError(u"The report cannot be made: the files table %1 is not open. "
                                 u"Update the catalog and try again."_s.arg(files.TableName()),
                qb::Error::Io);
        const QString fileName = files.FieldByName(u"FileName"_s)->AsString();
        files.setFilter(reportFilter(fileName));
        files.setFilterOptions(foNoPartialCompare);
        files.setFiltered(true);

        // 4.
        qb::ReportEngine engine(QRMDForm->definition());
        engine.setDialogs(g_dialogs);
        outcome = step(engine, failure);
    } catch (const std::exception &e) {
        failure.keep(e);
    }

    // 5. The grid's filter back, whatever happened above. Changing the options first
    // recompiles the report's own condition, which compiles with any options.
    restoring(failure, [&] { files.setFiltered(false); });
    restoring(failure, [&] { files.setFilterOptions(oldOptions); });
    restoring(failure, [&] { files.setFilter(oldFilter); });
    if (wasFiltered)
        restoring(failure, [&] { files.setFiltered(true); });

    // 6. The record the grid was on. Printing and saving ignore a record that no longer
    // shows; the preview says so.
    try {
        files.GotoBookmark(mark);
    } catch (const std::exception &e) {
        if (reportLostRecord)
            failure.keep(u"The file that was current before the report could not be found "
                         u"again: %1."_s.arg(qb::errorText(e)));
    }

    // 7.
    files.FreeBookmark(mark);

    // 8. Released: destroyed once the events already queued have been handled, the way
    // a window is released.
    if (QRMDForm) {
        QRMDForm->deleteLater();
        QRMDForm = nullptr;
    }

    if (failure.any()) {
        qb::messageBoxes().showError(parent, failure.text());
        return ReportOutcome::Failed;
    }
    return outcome;
}

} // namespace

ReportOutcome runCatalogReport(
    TDM1 &dm, ReportAction action, const QString &pdfPath, QWidget *parent)
{
    return runProcedure(
        dm, engineStep(action, pdfPath, parent), action == ReportAction::Preview, parent);
}

ReportOutcome RenderReportPage(
    TDM1 &dm, int pageIndex, qreal dotsPerInch, QImage &image, QWidget *parent)
{
    const EngineStep render = [&](qb::ReportEngine &engine, FirstFailure &failure) {
        qb::Result<QImage> drawn = engine.renderPage(pageIndex, dotsPerInch);
        if (!succeeded(drawn, failure))
            return ReportOutcome::Failed;
        image = std::move(drawn).value();
        return ReportOutcome::Done;
    };
    return runProcedure(dm, render, false, parent);
}

QString suggestedPdfFile(const QString &folder, const QString &fileName)
{
    QString name = fileName;
    for (QChar &c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'_';
    }
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
        name.truncate(dot);
    name = name.trimmed();
    if (name.isEmpty())
        name = u"Quillbase report"_s;
    return QDir(folder).filePath(name + u".pdf"_s);
}

ReportOutcome SaveReportPdfAs(TDM1 &dm, QWidget *parent)
{
    QString fileName;
    try {
        if (dm.Table1->Active())
            fileName = dm.Table1->FieldByName(u"FileName"_s)->AsString();
    } catch (const std::exception &) {
        // Only the offered name depends on it; the report says what is wrong.
    }
    static qb::ModalReportDialogs modal;
    qb::ReportDialogs &dialogs = g_dialogs ? *g_dialogs : modal;
    const QString path
        = dialogs.choosePdfFile(parent, suggestedPdfFile(QDir::homePath(), fileName));
    if (path.isEmpty())
        return ReportOutcome::Cancelled;
    return runCatalogReport(dm, ReportAction::SavePdf, path, parent);
}

namespace {

// The program's data module, or null once the standard error box has said why not.
TDM1 *programCatalogOrSay(QWidget *parent)
{
    try {
        return &programDataModule();
    } catch (const std::exception &e) {
        qb::messageBoxes().showError(parent, qb::errorText(e));
        return nullptr;
    }
}

ReportOutcome runOnProgramCatalog(ReportAction action, const QString &pdfPath, QWidget *parent)
{
    TDM1 *dm = programCatalogOrSay(parent);
    return dm ? runCatalogReport(*dm, action, pdfPath, parent) : ReportOutcome::Failed;
}

} // namespace

ReportOutcome Print1Click(QWidget *parent)
{
    return runOnProgramCatalog(ReportAction::Print, {}, parent);
}

ReportOutcome Preview1Click(QWidget *parent)
{
    return runOnProgramCatalog(ReportAction::Preview, {}, parent);
}

ReportOutcome SaveReportPdf(const QString &path, QWidget *parent)
{
    return runOnProgramCatalog(ReportAction::SavePdf, path, parent);
}

ReportOutcome SaveReportPdfAs(QWidget *parent)
{
    TDM1 *dm = programCatalogOrSay(parent);
    return dm ? SaveReportPdfAs(*dm, parent) : ReportOutcome::Failed;
}
