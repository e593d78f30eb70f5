#include "app/Startup.h"

#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/SplashForm.h"
#include "catalog/DM1.h"
#include "net/CatalogInstaller.h"
#include "platform/settings/AppSettings.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/FontconfigWarmUp.h"
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/WindowLook.h"
#include "resources/ProgramPictures.h"
#include "tools/FormFind.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextStream>
#include <QTimer>

std::optional<StartupOptions> parseStartupOptions(const QStringList &arguments, QString *error)
{
    StartupOptions o;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == u"--home" || a == u"--primary-site") {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return std::nullopt;
            }
            (a == u"--home" ? o.home : o.primarySite) = arguments[++i];
        } else if (a == u"--help" || a == u"-h") {
            o.help = true;
        } else {
            *error = QStringLiteral("unknown option \"%1\"").arg(a);
            return std::nullopt;
        }
    }
    return o;
}

QString startupUsage()
{
    return QStringLiteral(
        "usage: quillbase [--home DIR] [--primary-site URL]\n"
        "  --home DIR          the home folder: the catalog in DIR/DB, the settings in\n"
        "                      DIR/Qb.ini (default: QUILLBASE_HOME; else the program's folder\n"
        "                      when it holds DB or Qb.ini; else $XDG_DATA_HOME/quillbase,\n"
        "                      that is ~/.local/share/quillbase)\n"
        "  --primary-site URL  base URL of the primary archive site (default: the PrimarySite\n"
        "                      key of the [Site] section of Qb.ini, else "
        "http://localhost/delphi/)\n"
        "A second start on the same home folder brings the running window to the front.\n");
}

namespace {

// Runs the work, queued, after the first paint of the watched widget, or when the
// time limit passes without one.
class FirstPaintWatch : public QObject
{
public:
    FirstPaintWatch(QWidget *watched, int timeLimitMs, std::function<void()> work)
        : m_watched(watched)
        , m_work(std::move(work))
    {
        m_watched->installEventFilter(this);
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, [this] { m_work(); });
        m_limit.start(timeLimitMs);
    }
    ~FirstPaintWatch() override
    {
        if (m_watched)
            m_watched->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_watched && event->type() == QEvent::Paint && !m_seen) {
            // Queued: the paint pass ends and reaches the window system first.
            m_seen = true;
            m_limit.stop();
            QMetaObject::invokeMethod(
                this, [this] { m_work(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_watched;
    std::function<void()> m_work;
    QTimer m_limit;
    bool m_seen = false;
};

// Rows of the given height that the tallest screen shows, and two more.
int rowsOnTheTallestScreen(int rowHeight)
{
    int height = 0;
    for (const QScreen *screen : QGuiApplication::screens())
        height = qMax(height, screen->geometry().height());
    return height / qMax(1, rowHeight) + 2;
}

} // namespace

Program::Program(const StartupOptions &options)
    : m_options(options)
{ }

Program::~Program()
{
    shutdown();
}

void Program::start()
{
    m_started = true;
    const QString home = QDir(m_options.home).absolutePath();
    // The pictures of the splash screen and the speed bar are decoded on threads of
    // their own while the start goes on; the splash screen and the speed bar take them
    // in this start, so that no decoding outlives it.
    TSplashform::decodePictureAhead();
    TForm1::decodePicturesAhead();
    // 0. A catalog update that was stopped while it replaced the table files is
    // finished or undone before any table is read, so that the tables are one whole
    // catalog. Then the files table is read on a thread of its own while the windows
    // are built.
    const qb::net::SwapRecovery recovered
        = qb::net::recoverInterruptedSwap(QDir(home).filePath(QStringLiteral("DB")));
    TDM1::openFilesTableAhead(home + QLatin1Char('/'));

    // 1. The fonts that stand in for those the layouts name.
    qb::installFontStandIns();

    // 2. The splash screen, on the screen before the start-up goes on. It is a picture
    // alone: it needs no font, and shows while fontconfig is still being read.
    Splashform = showSplashScreen();

    // The windows' own font is the layouts' dialog font.
    QApplication::setFont(qb::msSansSerif());

    // 3. The application's title: the title of its message boxes. Each window's
    // caption stays as it is (Qt's display name would be appended to every one).
    qb::setApplicationTitle(QStringLiteral("Quillbase 1.2"));

    // 4. The main window and the data module.
    const AppSettings settings
        = AppSettings::load(QDir(home).filePath(QStringLiteral("Qb.ini")), m_options.primarySite);
    Form1 = new TForm1(home, settings);
    Form1->FormCreate();
    DM1 = new TDM1(Form1);
    Form1->bindCatalog(DM1);
    // The grid is given the rows a screen can show, and the rest right after it has
    // painted them (finishStart): for a large catalog the view's bookkeeping of every
    // row is no part of the wait for the first rows.
    Form1->DBGrid1->holdBackRowsBeyond(rowsOnTheTallestScreen(Form1->DBGrid1->rowHeight()));
    DM1->openFilesTable();
    if (recovered.outcome != qb::net::SwapRecovery::Outcome::Nothing)
        Form1->statusBar()->showMessage(recovered.message);

    // 5. The splash screen goes.
    Splashform->hide();
    delete Splashform;
    Splashform = nullptr;

    // 6. The rest once the grid has painted its first rows.
    m_firstPaint = std::make_unique<FirstPaintWatch>(
        Form1->DBGrid1->viewport(), 1000, [this] { finishStart(); });
}

void Program::finishStart()
{
    if (!m_started || m_finished)
        return;
    m_finished = true;
    // Deleted later: this may run from the watch's own queued call.
    m_firstPaint.release()->deleteLater();
    Form1->DBGrid1->showAllRows();
    qb::runGuarded(Form1, [] { DM1->openOtherTables(); });
    // The find dialog lives for the rest of the run; as the main window's child it goes
    // with it, and closing the program stops a search that runs.
    if (!FormFind)
        FormFind = new TFormFind(Form1);
    for (const std::function<void()> &work : m_afterFirstPaint)
        qb::runGuarded(Form1, work);
}

void Program::afterFirstPaint(std::function<void()> work)
{
    m_afterFirstPaint.push_back(std::move(work));
}

int Program::run()
{
    Form1->show();
    return QApplication::exec();
}

void Program::shutdown()
{
    if (!m_started)
        return;
    m_started = false;
    m_firstPaint.reset();
    delete DM1;
    DM1 = nullptr;
    delete FormFind;
    FormFind = nullptr;
    delete Form1;
    Form1 = nullptr;
    delete Splashform;
    Splashform = nullptr;
}

namespace {

// The program's icon at every size it is painted in.
QIcon programIcon()
{
    QIcon icon;
    for (int size : qb::programIconSizes())
        icon.addFile(QStringLiteral(":/icon/quillbase-%1.png").arg(size), QSize(size, size));
    return icon;
}

// Puts the program's icon on its windows. Decoding its pictures (eight sizes) is no part
// of the first rows the user waits for, so the start installs it once the grid has
// painted them; a window that shows before then (a message box of the start) gets it
// as it shows.
class ProgramIconInstaller : public QObject
{
public:
    ProgramIconInstaller() { qApp->installEventFilter(this); }
    void install()
    {
        if (m_installed)
            return;
        m_installed = true;
        qApp->removeEventFilter(this);
        QApplication::setWindowIcon(programIcon());
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The Show event comes before the window is mapped: the icon is on it then.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto *widget = static_cast<const QWidget *>(watched);
            if (widget->isWindow() && widget->windowType() != Qt::SplashScreen && widget != Form1)
                install();
        }
        return false;
    }

private:
    bool m_installed = false;
};

// Brings the program's window to the front: the dialog that waits for an answer when
// one does, else the main window. Returns the title of the window raised.
QString raiseProgramWindow()
{
    QWidget *window = QApplication::activeModalWidget();
    if (!window)
        window = Form1;
    if (!window)
        return QString();
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    return window->windowTitle();
}

} // namespace

int runQuillbase(int argc, char **argv, const std::function<void()> &started)
{
    // Fontconfig's files are read while Qt starts: the first font waits for the rest.
    // Then, on the same thread, the main window's fonts are looked up while the start
    // goes on; that is done before the application object goes.
    qb::FontconfigWarmUp fontconfig;
    QApplication app(argc, argv);
    qb::installFontStandIns();
    fontconfig.thenLookUp(TForm1::lookUpFonts);
    const auto lookedUp = qScopeGuard([&fontconfig] { fontconfig.finish(); });
    QApplication::setApplicationName(QStringLiteral("Quillbase"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwick-Mervale"));
    // The desktop entry's name, so that the desktop matches the window with its entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.tarnwick.Quillbase"));
    ProgramIconInstaller icon;
    QString error;
    std::optional<StartupOptions> options = parseStartupOptions(app.arguments().mid(1), &error);
    QTextStream err(stderr);
    if (!options) {
        err << "quillbase: " << error << "\n" << startupUsage();
        return 2;
    }
    if (options->help) {
        QTextStream(stdout) << startupUsage();
        return 0;
    }
    const std::optional<HomeFolder> home = openHomeFolder(homeInputs(options->home), &error);
    if (!home) {
        err << "quillbase: " << error << "\n";
        qb::messageBoxes().showError(nullptr, error);
        return 1;
    }
    options->home = home->path;

    SingleInstance instance(home->path);
    instance.onRaise = raiseProgramWindow;
    const QString shownHome = QDir::toNativeSeparators(home->path);
    switch (instance.claim()) {
    case SingleInstance::Claim::First:
    case SingleInstance::Claim::Unguarded:
        break;
    case SingleInstance::Claim::Raised:
        err << "quillbase: Quillbase already runs on the home folder " << shownHome;
        if (instance.raisedWindow().isEmpty())
            err << " and is still starting.\n";
        else
            err << "; its window \"" << instance.raisedWindow() << "\" was brought to the front.\n";
        return 0;
    case SingleInstance::Claim::Updating: {
        const QString text
            = QStringLiteral("qbcatalog (process %1) is updating the catalog in the home folder "
                             "%2. Start Quillbase again when it has finished.")
                  .arg(instance.ownerPid())
                  .arg(shownHome);
        err << "quillbase: " << text << "\n";
        qb::messageBoxes().showError(nullptr, text);
        return 1;
    }
    case SingleInstance::Claim::NoAnswer: {
        const QString text
            = QStringLiteral("Quillbase already runs on the home folder %1 (process %2) but "
                             "does not answer. Close it, or start with --home DIR to use "
                             "another folder.")
                  .arg(shownHome)
                  .arg(instance.ownerPid());
        err << "quillbase: " << text << "\n";
        qb::messageBoxes().showError(nullptr, text);
        return 1;
    }
    }

    Program program(*options);
    program.afterFirstPaint([&icon] { icon.install(); });
    program.start();
    if (started)
        started();
    return program.run();
}
