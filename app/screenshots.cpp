// qbscreenshots: starts the program offscreen on a home folder and saves a picture of
// each page of the main window (and of the About box) into a folder.
//   qbscreenshots --home DIR OUTDIR [--scale N]
#include "AboutBox.h"
#include "DM1.h"
#include "MainWindow.h"
#include "Startup.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const qsizetype scaleAt = args.indexOf(QStringLiteral("--scale"));
    if (scaleAt >= 0 && scaleAt + 1 < args.size()) {
        qputenv("QT_SCALE_FACTOR", args[scaleAt + 1].toLatin1());
        args.remove(scaleAt, 2);
    }
    QApplication app(argc, argv);
    if (args.size() != 3 || args[0] != u"--home") {
        QTextStream(stderr) << "usage: qbscreenshots --home DIR OUTDIR [--scale N]\n";
        return 2;
    }
    const QString out = args[2];
    QDir().mkpath(out);
    QString error;
    const auto options = parseStartupOptions(args.mid(0, 2), &error);
    Program program(*options);
    program.start();
    Form1->show();
    QCoreApplication::processEvents();
    const struct
    {
        QWidget *page;
        const char *file;
    } pages[] = {{Form1->TabSheet1, "main-quill-files.png"},
        {Form1->TabSheet2, "main-more-info.png"}, {Form1->TabSheet3, "main-options.png"}};
    for (const auto &p : pages) {
        Form1->PageControl1->setCurrentWidget(p.page);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        Form1->grab().save(QDir(out).filePath(QLatin1String(p.file)));
    }
    TAboutBox about(Form1->settings().makerPage, Form1->settings().makerEMail);
    about.show();
    QCoreApplication::processEvents();
    about.grab().save(QDir(out).filePath(QStringLiteral("about.png")));
    return 0;
}
