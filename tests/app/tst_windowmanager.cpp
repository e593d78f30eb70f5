#include "app/AppShell.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/SplashForm.h"
#include "app/Startup.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/app/CatalogHome.h"
#include "tests/app/EveryWindow.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/RecordingShell.h"

#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// One property of a window as the X server holds it, in xprop's words.
QString xprop(const QWidget *window, const QString &property)
{
    QProcess p;
    p.start(u"xprop"_s, {u"-id"_s, QString::number(window->winId()), property});
    if (!p.waitForFinished(10000))
        return u"(xprop did not answer)"_s;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The title the window manager shows: _NET_WM_NAME's text.
QString shownTitle(const QWidget *window)
{
    const QString line = xprop(window, u"_NET_WM_NAME"_s);
    const qsizetype quote = line.indexOf(u'"');
    if (quote < 0 || !line.endsWith(u'"'))
        return line;
    return line.mid(quote + 1, line.size() - quote - 2);
}

// The Motif hints Qt hands the window manager: { flags, functions, decorations, ... }.
QList<uint> motifHints(const QWidget *window)
{
    const QString line = xprop(window, u"_MOTIF_WM_HINTS"_s);
    QList<uint> out;
    const qsizetype eq = line.indexOf(u'=');
    for (const QString &part : line.mid(eq + 1).split(u',')) {
        bool ok = false;
        const uint v = part.trimmed().toUInt(&ok, 16);
        if (ok)
            out << v;
    }
    return out;
}

} // namespace

// The program under a real X server (Xvfb) and window manager (openbox), run by
// scripts/with-window-manager: what the window manager shows of its windows.
class TestWindowManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyWindowShowsExactlyItsCaption();
    void messageBoxesAreTitledWithTheProgram();
    void fixedDialogsOfferNeitherMaximizeNorMinimize();
    void splashScreenShowsItsPictureBeforeTheStartGoesOn();
    void programIconReachesItsWindows_data();
    void programIconReachesItsWindows();

private:
    qb::RecordingMessageBoxes m_boxes;
    qb::RecordingShell m_shell;
};

void TestWindowManager::initTestCase()
{
    if (qEnvironmentVariableIsSet("QB_NO_X_SERVER"))
        QSKIP("Xvfb or openbox is not installed (scripts/install-deps installs them)");
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
}

void TestWindowManager::init()
{
    qb::setMessageBoxes(&m_boxes);
    setAppShellBackend(&m_shell);
}

void TestWindowManager::cleanup()
{
    qb::setMessageBoxes(nullptr);
    setAppShellBackend(nullptr);
    qb::setModalRunner({});
}

void TestWindowManager::everyWindowShowsExactlyItsCaption()
{
    CatalogHome home;
    Program program(StartupOptions {home.path(), {}, false});
    program.start();
    program.finishStart();
    QStringList wrong;
    int windows = 0;
    visitEveryWindow([&](QWidget *window, const QString &name) {
        ++windows;
        // The window manager reads the title once the window is mapped.
        QTRY_VERIFY(!xprop(window, u"_NET_WM_NAME"_s).contains(u"not found"_s));
        const QString shown = shownTitle(window);
        if (shown != window->windowTitle() || shown.isEmpty())
            wrong << name + u": \""_s + shown + u"\" for the caption \""_s + window->windowTitle()
                    + u'"';
    });
    QCOMPARE(windows, 3 + 7);
    QCOMPARE(shownTitle(Form1), u"Quillbase 1.2 (Tarnwick-Mervale)"_s);
    QVERIFY2(wrong.isEmpty(), qPrintable(u"\n"_s + wrong.join(u'\n')));
}

void TestWindowManager::messageBoxesAreTitledWithTheProgram()
{
    CatalogHome home;
    Program program(StartupOptions {home.path(), {}, false});
    program.start();
    program.finishStart();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    qb::setMessageBoxes(nullptr); // the real boxes, answered by the modal runner
    QStringList titles;
    qb::setModalRunner([&](QDialog *box) {
        box->show();
        if (QTest::qWaitForWindowExposed(box, 10000) && QTest::qWaitFor([&] {
                return !xprop(box, u"_NET_WM_NAME"_s).contains(u"not found"_s);
            }))
            titles << shownTitle(box);
        box->hide();
        return 0;
    });
    qb::messageBoxes().showMessage(Form1, u"Select first file(s) for downloading!"_s);
    qb::messageBoxes().showError(Form1, u"Table does not exist"_s);
    QCOMPARE(titles, (QStringList {u"Quillbase 1.2"_s, u"Quillbase 1.2"_s}));
}

void TestWindowManager::fixedDialogsOfferNeitherMaximizeNorMinimize()
{
    CatalogHome home;
    Program program(StartupOptions {home.path(), {}, false});
    program.start();
    program.finishStart();
    QStringList wrong;
    visitEveryWindow([&](QWidget *window, const QString &name) {
        if (window == Form1)
            return;
        QTRY_VERIFY(xprop(window, u"_NET_WM_ALLOWED_ACTIONS"_s).contains(u"_NET_WM_ACTION_"_s));
        const QString actions = xprop(window, u"_NET_WM_ALLOWED_ACTIONS"_s);
        for (const QString &offered : {u"_NET_WM_ACTION_MAXIMIZE_HORZ"_s,
                 u"_NET_WM_ACTION_MAXIMIZE_VERT"_s, u"_NET_WM_ACTION_RESIZE"_s}) {
            if (actions.contains(offered))
                wrong << name + u" offers "_s + offered;
        }
        // What the program asks of the window manager: no minimize or maximize button
        // or function. (openbox still lists _NET_WM_ACTION_MINIMIZE for every dialog: it
        // leaves the iconify function in place whatever a window asks.)
        const QList<uint> hints = motifHints(window);
        if (hints.size() < 3)
            wrong << name + u": no Motif hints"_s;
        else if ((hints[1] & (0x08 | 0x10)) || (hints[2] & (0x20 | 0x40)))
            wrong << name + u" asks for minimize or maximize: "_s
                    + xprop(window, u"_MOTIF_WM_HINTS"_s);
    });
    QVERIFY2(wrong.isEmpty(), qPrintable(u"\n"_s + wrong.join(u'\n')));
}

void TestWindowManager::splashScreenShowsItsPictureBeforeTheStartGoesOn()
{
    std::unique_ptr<TSplashform> splash(showSplashScreen());
    // No event is handled between the return and the grab, as none is while the
    // catalog opens: what the X server holds now is what the user sees meanwhile.
    const QImage onScreen = splash->screen()
                                ->grabWindow(splash->winId())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QImage picture = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen.size(), picture.size());
    qint64 same = 0, black = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = onScreen.pixel(x, y);
            same += p == picture.pixel(x, y);
            black += qRed(p) + qGreen(p) + qBlue(p) < 24;
        }
    }
    const qint64 all = qint64(picture.width()) * picture.height();
    QVERIFY2(black < all / 2, qPrintable(u"%1 of %2 pixels black"_s.arg(black).arg(all)));
    QVERIFY2(same > all * 9 / 10, qPrintable(u"%1 of %2 pixels as painted"_s.arg(same).arg(all)));
}

QTEST_MAIN(TestWindowManager)
void TestWindowManager::programIconReachesItsWindows_data()
{
    QTest::addColumn<bool>("withCatalog");
    QTest::addColumn<QString>("window");
    // The icon goes on once the grid has painted its first rows.
    QTest::newRow("main window") << true << u"Quillbase 1.2 (Tarnwick-Mervale)"_s;
    // Without a catalog a message box shows before the main window has painted anything.
    QTest::newRow("the box of a first start") << false << u"Quillbase 1.2"_s;
}

void TestWindowManager::programIconReachesItsWindows()
{
    QFETCH(bool, withCatalog);
    QFETCH(QString, window);
    const CatalogHome home = withCatalog ? CatalogHome(40) : CatalogHome::empty();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(
        qEnvironmentVariable("QB_BINARY_DIR") + u"/bin/quillbase"_s, {u"--home"_s, home.path()});
    QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));
    // The window as the X server holds it, found by its title.
    const auto icon = [&window] {
        QProcess p;
        p.start(u"xprop"_s, {u"-name"_s, window, u"_NET_WM_ICON"_s});
        if (!p.waitForFinished(10000))
            return u"(xprop did not answer)"_s;
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // The sizes the program's pictures come in, for the window manager to choose from
    // (Qt hands over those up to 128 pixels).
    QTRY_VERIFY_WITH_TIMEOUT(icon().contains(u"Icon (16 x 16)"_s), 60000);
    const QString sizes = icon();
    for (int size : {22, 24, 32, 48, 64, 128}) {
        QVERIFY2(sizes.contains(u"Icon (%1 x %1)"_s.arg(size)),
            qPrintable(u"no %1 x %1 picture in _NET_WM_ICON"_s.arg(size)));
    }
    program.kill();
    QVERIFY(program.waitForFinished(30000));
    SingleInstance::removeStaleSocket(home.path()); // left by the kill
}

#include "tst_windowmanager.moc"
