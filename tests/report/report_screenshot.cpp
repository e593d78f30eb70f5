// Draws page 1 of the report of the demo catalog's first file into a PNG file, the
// picture of the report the documentation shows:
//
//     qb_report_screenshot docs/screenshots/report-page1.png
//
// The demo catalog is written into a temporary folder; the report runs through the same
// procedure as the print command.

#include "platform/widgets/MessageBoxes.h"
#include "report/CatalogReport.h"
#include "sample/SampleCatalog.h"
#include "tests/report/ReportCatalog.h"
#include "tests/support/RecordingMessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class PrintedMessageBoxes : public qb::RecordingMessageBoxes
{
public:
    void showError(QWidget *parent, const QString &text) override
    {
        RecordingMessageBoxes::showError(parent, text);
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Dates as a user in the United States sees them, so that the picture does not change
    // with the machine that draws it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: qb_report_screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = args[1];

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    qb::Result<qb::sample::SampleSummary> written
        = qb::sample::writeSampleCatalog(home.filePath(u"DB"_s), {});
    if (!written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error().message));
        return 1;
    }

    PrintedMessageBoxes boxes;
    qb::setMessageBoxes(&boxes);
    QImage page;
    {
        qbtest::OpenCatalog catalog(home.path());
        if (!catalog.files().Active()) {
            std::fprintf(stderr, "the demo catalog's files table did not open\n");
            return 1;
        }
        catalog.files().First();
        if (RenderReportPage(catalog.dm(), 0, 96, page) != ReportOutcome::Done)
            return 1;
        std::printf("page 1 of the report of %s\n",
            qPrintable(catalog.files().FieldByName(u"FileName"_s)->AsString()));
    }
    qb::setMessageBoxes(nullptr);

    QDir().mkpath(QFileInfo(output).absolutePath());
    if (!page.save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("written to %s (%d x %d)\n", qPrintable(output), page.width(), page.height());
    return 0;
}
