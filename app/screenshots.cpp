// qbscreenshots: starts the program on a home folder and saves a picture of each page
// of the main window and of each dialog into a folder.
//   qbscreenshots --home DIR OUTDIR [--scale N]
// It runs offscreen (the windows' contents) unless QT_QPA_PLATFORM names another
// platform: under scripts/with-window-manager (Xvfb and openbox) the pictures are taken
// from the screen and show the window manager's title bars too.
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/MessageBoxes.h"
#include "tools/FormFind.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTabWidget>
#include <QTextStream>
#include <QWindow>

namespace {

// Handles events for a while: until the window is on the screen, then a little more
// so that the window manager has drawn its frame.
void settle(QWidget *w)
{
    QElapsedTimer t;
    t.start();
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.restart();
    while (t.elapsed() < (QGuiApplication::platformName() == u"offscreen" ? 0 : 400))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

void save(QWidget *w, const QString &file)
{
    settle(w);
    QImage picture;
    if (QGuiApplication::platformName() == u"offscreen") {
        picture = w->grab().toImage();
    } else {
        const QRect frame = w->frameGeometry();
        picture = w->screen()
                      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                      .toImage();
    }
    if (!picture.save(file))
        QTextStream(stderr) << "qbscreenshots: cannot write " << file << "\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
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
    const QDir out(args[2]);
    QDir().mkpath(out.path());
    QString error;
    const auto options = parseStartupOptions(args.mid(0, 2), &error);
    Program program(*options);
    program.start();
    program.finishStart(); // every page as it is once the start is done
    Form1->show();
    const struct
    {
        QWidget *page;
        const char *file;
    } pages[] = {{Form1->TabSheet1, "main-quill-files.png"},
        {Form1->TabSheet2, "main-more-info.png"}, {Form1->TabSheet3, "main-options.png"}};
    for (const auto &p : pages) {
        Form1->PageControl1->setCurrentWidget(p.page);
        save(Form1, out.filePath(QLatin1String(p.file)));
    }
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet1);

    // Each dialog through its command, pictured while it is shown.
    QString next;
    qb::setModalRunner([&](QDialog *d) {
        d->show();
        save(d, out.filePath(next));
        d->hide();
        return int(QDialog::Rejected);
    });
    const struct
    {
        QAction *command;
        const char *file;
    } dialogs[] = {{Form1->Help1, "about.png"}, {Form1->Update1, "update.png"},
        {Form1->Download1, "download.png"}, {Form1->Filter1, "filter.png"},
        {Form1->Sort1, "sort.png"}, {Form1->Checkfile1, "check-filename.png"}};
    Form1->DBGrid1->setCurrentRowSelected(true);
    for (const auto &d : dialogs) {
        next = QLatin1String(d.file);
        d.command->trigger();
    }
    qb::setModalRunner({});
    Form1->Find1->trigger();
    save(FormFind, out.filePath(QStringLiteral("find.png")));
    FormFind->hide();
    return 0;
}
