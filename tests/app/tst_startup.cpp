#include "app/AppShell.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "net/CatalogInstaller.h"
#include "platform/settings/IniFile.h"
#include "platform/widgets/DecorativeControls.h"
#include "platform/widgets/DirectoryEdit.h"
#include "platform/widgets/FormStorage.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/app/CatalogHome.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/RecordingShell.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Sets environment variables for the length of a scope, and puts back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const char *name, const QString &value)
    {
        save(name);
        qputenv(name, value.toLocal8Bit());
    }
    void unset(const char *name)
    {
        save(name);
        qunsetenv(name);
    }

private:
    void save(const char *name)
    {
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(name))
            old = qgetenv(name);
        m_saved.emplace_back(QByteArray(name), old);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QString quillbaseProgram()
{
    return qEnvironmentVariable("QB_BINARY_DIR") + u"/bin/quillbase"_s;
}

} // namespace

// The start-up as a user meets it: where the catalog and the settings live, the first
// start on an empty data folder, one running program per home folder, and the settings
// of the "Options" page that a fresh install needs (the primary site, the download
// folder). The program's folder and the user's folders are temporary ones; message
// boxes and modal dialogs are answered by the recording seams.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void chooseHomeFolder_data();
    void chooseHomeFolder();
    void homeInputsReadTheEnvironment();
    void firstStartMakesTheDataFolderAndOpensTheUpdateDialog();
    void dataFolderThatCannotBeMade();

    void secondStartRaisesTheRunningWindow_data();
    void secondStartRaisesTheRunningWindow();
    void lockOfADeadProgramIsTakenOver();
    void lockHeldWithoutAnswer();
    void lockHeldByTheUpdateTool();

    void primarySiteField_data();
    void primarySiteField();
    void primarySiteOptionWinsForTheRun();
    void downloadFolderStartsInTheUserDownloads_data();
    void downloadFolderStartsInTheUserDownloads();
    void interruptedSwapIsSettledBeforeTheTablesOpen_data();
    void interruptedSwapIsSettledBeforeTheTablesOpen();

private:
    // Runs the start-up; with `finish`, its rest too at once (else it waits for the
    // file grid's first paint).
    std::unique_ptr<Program> start(
        const QString &home, const QString &primarySite = {}, bool finish = true);
    qb::RecordingMessageBoxes m_boxes;
    qb::RecordingShell m_shell;
    QStringList m_modals; // "ClassName: window title" of each modal dialog shown
};

void TestStartup::init()
{
    m_boxes.shown.clear();
    m_shell.clear();
    m_modals.clear();
    qb::setMessageBoxes(&m_boxes);
    setAppShellBackend(&m_shell);
    qb::setModalRunner([this](QDialog *d) {
        m_modals << QString::fromLatin1(d->metaObject()->className()) + u": "_s + d->windowTitle();
        return int(QDialog::Rejected);
    });
}

void TestStartup::cleanup()
{
    qb::setMessageBoxes(nullptr);
    setAppShellBackend(nullptr);
    qb::setModalRunner({});
}

std::unique_ptr<Program> TestStartup::start(
    const QString &home, const QString &primarySite, bool finish)
{
    StartupOptions o;
    o.home = home;
    o.primarySite = primarySite;
    auto program = std::make_unique<Program>(o);
    program->start();
    if (finish)
        program->finishStart();
    return program;
}

// ---------------------------------------------------------------- the home folder

void TestStartup::chooseHomeFolder_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("programHolds"); // "", "DB" or "Qb.ini"
    QTest::addColumn<QString>("dataFolder"); // "xdg-data" (under the test's root), relative, none
    QTest::addColumn<QString>("expected"); // option, environment, program, data, homeData
    QTest::addColumn<int>("source");

    using S = HomeFolder::Source;
    const QString xdg = u"xdg-data"_s;
    QTest::newRow("--home wins over everything")
        << u"opt"_s << u"env"_s << u"DB"_s << xdg << u"option"_s << int(S::Option);
    QTest::newRow("QUILLBASE_HOME wins over a portable copy")
        << QString() << u"env"_s << u"Qb.ini"_s << xdg << u"environment"_s << int(S::Environment);
    QTest::newRow("portable copy with a catalog")
        << QString() << QString() << u"DB"_s << xdg << u"program"_s << int(S::PortableCopy);
    QTest::newRow("portable copy with settings only")
        << QString() << QString() << u"Qb.ini"_s << xdg << u"program"_s << int(S::PortableCopy);
    QTest::newRow("installed copy: the user's data folder")
        << QString() << QString() << QString() << xdg << u"data"_s << int(S::UserData);
    QTest::newRow("no data folder known: ~/.local/share")
        << QString() << QString() << QString() << QString() << u"homeData"_s << int(S::UserData);
    QTest::newRow("a relative data folder is void")
        << QString() << QString() << QString() << u"share"_s << u"homeData"_s << int(S::UserData);
}

void TestStartup::chooseHomeFolder()
{
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(QString, programHolds);
    QFETCH(QString, dataFolder);
    QFETCH(QString, expected);
    QFETCH(int, source);

    QTemporaryDir root;
    QDir r(root.path());
    QVERIFY(r.mkpath(u"bin"_s));
    QVERIFY(r.mkpath(u"user"_s));
    ScopedEnvironment env;
    env.set("HOME", r.filePath(u"user"_s));
    if (programHolds == u"DB")
        QVERIFY(r.mkpath(u"bin/DB"_s));
    else if (!programHolds.isEmpty())
        QVERIFY(QFile(r.filePath(u"bin/"_s + programHolds)).open(QIODevice::WriteOnly));

    HomeInputs in;
    in.option = option.isEmpty() ? QString() : r.filePath(option);
    in.environment = environment.isEmpty() ? QString() : r.filePath(environment);
    in.programFolder = r.filePath(u"bin"_s);
    in.dataFolder = dataFolder == u"xdg-data" ? r.filePath(dataFolder) : dataFolder;
    const QStringList before = entries(in.programFolder);

    const QString expectedPath = expected == u"option" ? in.option
        : expected == u"environment"                   ? in.environment
        : expected == u"program"                       ? in.programFolder
        : expected == u"data"                          ? r.filePath(u"xdg-data/quillbase"_s)
                              : r.filePath(u"user/.local/share/quillbase"_s);
    const HomeFolder home = ::chooseHomeFolder(in);
    QCOMPARE(home.path, QDir::cleanPath(expectedPath));
    QCOMPARE(int(home.source), source);
    // Choosing makes nothing: only opening the home folder may make the data folder.
    QCOMPARE(entries(in.programFolder), before);
    QVERIFY(!QFileInfo::exists(expectedPath) || home.source != HomeFolder::Source::UserData);
}

void TestStartup::homeInputsReadTheEnvironment()
{
    QTemporaryDir root;
    ScopedEnvironment env;
    env.set("QUILLBASE_HOME", root.filePath(u"home"_s));
    env.set("XDG_DATA_HOME", root.filePath(u"data"_s));
    HomeInputs in = homeInputs(u"given"_s);
    QCOMPARE(in.option, u"given"_s);
    QCOMPARE(in.environment, root.filePath(u"home"_s));
    QCOMPARE(in.programFolder, QCoreApplication::applicationDirPath());
    QCOMPARE(QDir::cleanPath(in.dataFolder), root.filePath(u"data"_s));

    // No XDG_DATA_HOME: the data folder is ~/.local/share.
    env.set("HOME", root.filePath(u"user"_s));
    env.unset("XDG_DATA_HOME");
    env.unset("QUILLBASE_HOME");
    in = homeInputs(QString());
    QVERIFY(in.option.isEmpty());
    QVERIFY(in.environment.isEmpty());
    QCOMPARE(QDir::cleanPath(in.dataFolder), root.filePath(u"user/.local/share"_s));
}

void TestStartup::firstStartMakesTheDataFolderAndOpensTheUpdateDialog()
{
    // The program's folder of an installed copy holds only the programs.
    QTemporaryDir root;
    QDir r(root.path());
    QVERIFY(r.mkpath(u"usr/bin"_s));
    QVERIFY(QFile(r.filePath(u"usr/bin/quillbase"_s)).open(QIODevice::WriteOnly));
    HomeInputs in;
    in.programFolder = r.filePath(u"usr/bin"_s);
    in.dataFolder = r.filePath(u"user/.local/share"_s);
    const QString data = r.filePath(u"user/.local/share/quillbase"_s);
    const QStringList installed = entries(in.programFolder);

    QString error;
    const std::optional<HomeFolder> home = openHomeFolder(in, &error);
    QVERIFY2(home, qPrintable(error));
    QCOMPARE(home->path, data);
    QVERIFY(QFileInfo(data).isDir());
    QVERIFY(entries(data).isEmpty());

    {
        auto program = start(home->path);
        QCOMPARE(ExePath, QDir::toNativeSeparators(data) + QDir::separator());
        // The program says that there is no catalog and opens the update dialog.
        QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Message),
            QStringList {u"You don`t have DSP files in your DB directory. Download them!"_s});
        QCOMPARE(m_modals.size(), 1);
        QVERIFY2(m_modals.first().startsWith(u"TForm4: "_s), qPrintable(m_modals.first()));
        Form1->show();
        Form1->close();
    }
    // The settings went into the data folder; nothing was written beside the program.
    QVERIFY(QFileInfo::exists(data + u"/Qb.ini"_s));
    QCOMPARE(entries(in.programFolder), installed);

    // The next start finds the same folder again.
    const std::optional<HomeFolder> again = openHomeFolder(in, &error);
    QVERIFY(again);
    QCOMPARE(again->path, data);
}

void TestStartup::dataFolderThatCannotBeMade()
{
    QTemporaryDir root;
    // A file where the data folder would be made.
    QFile blocker(root.filePath(u"share"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HomeInputs in;
    in.programFolder = root.filePath(u"bin"_s);
    in.dataFolder = blocker.fileName();
    QString error;
    QVERIFY(!openHomeFolder(in, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(blocker.fileName() + u"/quillbase"_s)),
        qPrintable(error));
    QVERIFY2(error.contains(u"--home"_s), qPrintable(error));
}

// ---------------------------------------------------------------- one program per home

void TestStartup::secondStartRaisesTheRunningWindow_data()
{
    QTest::addColumn<bool>("withCatalog");
    QTest::addColumn<QString>("window");
    QTest::newRow("the main window") << true << u"Quillbase 1.2 (Tarnwick-Mervale)"_s;
    // Without a catalog the first program waits in the box that says so.
    QTest::newRow("the box that waits for an answer") << false << u"Quillbase 1.2"_s;
}

void TestStartup::secondStartRaisesTheRunningWindow()
{
    QFETCH(bool, withCatalog);
    QFETCH(QString, window);
    const CatalogHome home = withCatalog ? CatalogHome(40) : CatalogHome::empty();
    const QString lock = home.path() + u"/Qb.lock"_s;

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(quillbaseProgram(), {u"--home"_s, home.path()});
    QVERIFY2(first.waitForStarted(30000), qPrintable(first.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 60000);

    // Asked while it starts, the program answers once its window is up.
    const auto raised = [&home] {
        SingleInstance probe(home.path());
        return probe.claim() == SingleInstance::Claim::Raised ? probe.raisedWindow()
                                                              : u"(not raised)"_s;
    };
    QTRY_COMPARE_WITH_TIMEOUT(raised(), window, 60000);

    // A second start of the program on the same home ends at once and says so.
    QProcess second;
    second.start(quillbaseProgram(), {u"--home"_s, home.path()});
    QVERIFY(second.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(said.contains(u"its window \""_s + window + u"\" was brought to the front"_s),
        qPrintable(said));
    QCOMPARE(first.state(), QProcess::Running);

    // Another home folder is no business of the running program's.
    CatalogHome other = CatalogHome::empty();
    SingleInstance elsewhere(other.path());
    QCOMPARE(elsewhere.claim(), SingleInstance::Claim::First);

    first.kill();
    QVERIFY(first.waitForFinished(30000));
    SingleInstance::removeStaleSocket(home.path()); // left by the kill
}

void TestStartup::lockOfADeadProgramIsTakenOver()
{
    CatalogHome home;
    const QString lock = home.path() + u"/Qb.lock"_s;
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(quillbaseProgram(), {u"--home"_s, home.path()});
    QVERIFY(first.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 60000);
    const qint64 deadPid = first.processId();
    first.kill(); // no chance to remove its lock or its socket
    QVERIFY(first.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(lock));

    SingleInstance instance(home.path());
    instance.onRaise = [] { return u"taken over"_s; };
    QCOMPARE(instance.claim(), SingleInstance::Claim::First);
    QLockFile probe(lock);
    qint64 pid = 0;
    QString host, app;
    QVERIFY(probe.getLockInfo(&pid, &host, &app));
    QCOMPARE(pid, QCoreApplication::applicationPid());
    QVERIFY(pid != deadPid);

    // The socket that the dead program left is replaced: a start now reaches this one.
    QProcess second;
    QSignalSpy finished(&second, &QProcess::finished);
    second.start(quillbaseProgram(), {u"--home"_s, home.path()});
    QVERIFY(finished.wait(60000));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(
        said.contains(u"its window \"taken over\" was brought to the front"_s), qPrintable(said));
}

void TestStartup::lockHeldWithoutAnswer()
{
    // A live process holds the lock but listens on no socket (here: this test).
    CatalogHome home;
    QLockFile held(home.path() + u"/Qb.lock"_s);
    QVERIFY(held.tryLock(0));
    SingleInstance instance(home.path());
    QCOMPARE(instance.claim(), SingleInstance::Claim::NoAnswer);
    QCOMPARE(instance.ownerPid(), QCoreApplication::applicationPid());
    QVERIFY(QFileInfo::exists(home.path() + u"/Qb.lock"_s)); // still the owner's
}

void TestStartup::lockHeldByTheUpdateTool()
{
    // qbcatalog holds the lock while it updates the catalog (here: for ever, on a
    // download that stalls). A start then says so at once instead of asking for a window
    // that does not exist.
    CatalogHome home;
    qbtest::LoopbackHttpServer server;
    QVERIFY2(server.listen(), qPrintable(server.errorString()));
    server.addDocument(u"/delphi/off-line/dsp_db.zip"_s, QByteArray(4096, 'z'));
    qbtest::LoopbackHttpServer::Behaviour stall;
    stall.fault = qbtest::LoopbackHttpServer::Fault::Stall;
    server.setBehaviour(u"/delphi/off-line/dsp_db.zip"_s, stall);
    QProcess tool;
    tool.start(qEnvironmentVariable("QB_BINARY_DIR") + u"/bin/qbcatalog"_s,
        {u"--home"_s, home.path(), u"update"_s, u"--site"_s, server.url(u"/delphi/"_s).toString()});
    QVERIFY2(tool.waitForStarted(30000), qPrintable(tool.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(u"/delphi/off-line/dsp_db.zip"_s) > 0, 60000);

    SingleInstance instance(home.path());
    QCOMPARE(instance.claim(), SingleInstance::Claim::Updating);
    QCOMPARE(instance.ownerPid(), tool.processId());
    QVERIFY(QFileInfo::exists(home.path() + u"/Qb.lock"_s)); // still the tool's
    tool.kill();
    QVERIFY(tool.waitForFinished(30000));
}

// ---------------------------------------------------------------- the "Options" page

void TestStartup::primarySiteField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("used"); // empty: refused
    QTest::addColumn<QString>("says"); // for a refusal: part of the status bar's message

    const QString scheme = u"must be an http:// or https:// address"_s;
    const QString base = u"leave out the part from"_s;
    QTest::newRow("http with its slash")
        << u"http://dsp.example/delphi/"_s << u"http://dsp.example/delphi/"_s << QString();
    QTest::newRow("https, the slash added") << u"  https://dsp.example:8443/archive  "_s
                                            << u"https://dsp.example:8443/archive/"_s << QString();
    QTest::newRow("a host alone") << u"http://dsp.example"_s << u"http://dsp.example/"_s
                                  << QString();
    QTest::newRow("a password stays out of the status bar")
        << u"http://reader:secret@dsp.example/delphi/"_s
        << u"http://reader:secret@dsp.example/delphi/"_s << QString();
    QTest::newRow("ftp is refused") << u"ftp://dsp.example/delphi/"_s << QString() << scheme;
    QTest::newRow("a file address is refused") << u"file:///etc/"_s << QString() << scheme;
    QTest::newRow("no host") << u"http:///delphi/"_s << QString() << scheme;
    QTest::newRow("not an address") << u"dsp.example/delphi"_s << QString() << scheme;
    QTest::newRow("a query") << u"http://dsp.example/delphi/?x=1"_s << QString() << base;
    QTest::newRow("a fragment") << u"http://dsp.example/delphi/#top"_s << QString() << base;
    QTest::newRow("empty") << QString() << QString() << scheme;
}

void TestStartup::primarySiteField()
{
    QFETCH(QString, typed);
    QFETCH(QString, used);
    QFETCH(QString, says);
    CatalogHome home;
    {
        auto program = start(home.path());
        Form1->show();
        Form1->PageControl1->setCurrentWidget(Form1->TabSheet3);
        QLineEdit *field = Form1->primarySiteEdit();
        QVERIFY(field);
        QVERIFY(field->isVisible());
        QCOMPARE(field->text(), u"http://localhost/delphi/"_s); // the default, as before
        // The field sits beside "Poland".
        QCOMPARE(field->parentWidget(), Form1->BWCCRadioButton1->parentWidget());
        QVERIFY(
            qAbs(field->geometry().center().y() - Form1->BWCCRadioButton1->geometry().center().y())
            < field->height());

        field->setFocus();
        field->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        else
            QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        Form1->odrediti();
        const QString expectedPrimary = used.isEmpty() ? u"http://localhost/delphi/"_s : used;
        if (used.isEmpty()) {
            QCOMPARE(SiteBaseURL, u"http://localhost/delphi/"_s); // the last good one
            QVERIFY2(Form1->statusBar()->currentMessage().contains(says),
                qPrintable(Form1->statusBar()->currentMessage()));
            QCOMPARE(field->palette().color(QPalette::Text), QColor(255, 0, 0));
        } else {
            QCOMPARE(SiteBaseURL, used);
            QCOMPARE(field->text(), used);
            const QString said = Form1->statusBar()->currentMessage();
            QVERIFY2(said.startsWith(u"Primary site: "_s) && !said.contains(u"secret"_s),
                qPrintable(said));
            QVERIFY(field->palette().color(QPalette::Text) != QColor(255, 0, 0));
        }
        // The mirror still wins when it is chosen: the current mirror row's address.
        Form1->BWCCRadioButton2->setChecked(true);
        Form1->odrediti();
        QVERIFY2(SiteBaseURL != expectedPrimary && SiteBaseURL.startsWith(u"http"_s),
            qPrintable(SiteBaseURL));
        Form1->BWCCRadioButton1->setChecked(true);
        Form1->close();
    }
    qb::IniFile ini;
    QVERIFY(ini.load(home.ini()).ok());
    const std::optional<QString> stored = ini.value(u"Site", u"PrimarySite");
    if (used.isEmpty()) {
        QVERIFY(!stored);
    } else {
        QCOMPARE(stored, std::optional<QString>(used));
        QVERIFY(ini.value(u"TForm1", u"DownDir_Text")); // the window's settings stay
    }

    // The next run starts with what was stored.
    auto program = start(home.path());
    Form1->show();
    Form1->odrediti();
    const QString expected = used.isEmpty() ? u"http://localhost/delphi/"_s : used;
    QCOMPARE(SiteBaseURL, expected);
    QCOMPARE(Form1->primarySiteEdit()->text(), expected);
}

void TestStartup::primarySiteOptionWinsForTheRun()
{
    CatalogHome home;
    {
        QFile ini(home.ini());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Site]\nPrimarySite=http://stored.example/delphi/\n");
    }
    {
        auto program = start(home.path(), u"http://option.example/delphi/"_s);
        Form1->show();
        QCOMPARE(Form1->primarySiteEdit()->text(), u"http://option.example/delphi/"_s);
        Form1->odrediti();
        QCOMPARE(SiteBaseURL, u"http://option.example/delphi/"_s);
        // Leaving the field untouched stores nothing.
        Form1->primarySiteEdit()->setFocus();
        QTest::keyClick(Form1->primarySiteEdit(), Qt::Key_Return);
        Form1->close();
    }
    qb::IniFile ini;
    QVERIFY(ini.load(home.ini()).ok());
    QCOMPARE(ini.value(u"Site", u"PrimarySite"),
        std::optional<QString>(u"http://stored.example/delphi/"_s));
    auto program = start(home.path());
    Form1->show();
    Form1->odrediti();
    QCOMPARE(SiteBaseURL, u"http://stored.example/delphi/"_s);
}

void TestStartup::downloadFolderStartsInTheUserDownloads_data()
{
    QTest::addColumn<QString>("userDirs"); // the XDG_DOWNLOAD_DIR line, or none
    QTest::addColumn<bool>("makeIt");
    QTest::addColumn<QString>("stored"); // DownDir_Text in Qb.ini, or none
    QTest::addColumn<QString>("expected"); // under the user's home

    QTest::newRow("the user's download folder")
        << u"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\""_s << true << QString() << u"Fetched"_s;
    QTest::newRow("the download folder is missing: the home folder")
        << u"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\""_s << false << QString() << QString();
    QTest::newRow("no user folders set: ~/Downloads")
        << QString() << true << QString() << u"Downloads"_s;
    QTest::newRow("a stored folder is kept")
        << u"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\""_s << true << u"Kept"_s << u"Kept"_s;
}

void TestStartup::downloadFolderStartsInTheUserDownloads()
{
    QFETCH(QString, userDirs);
    QFETCH(bool, makeIt);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QTemporaryDir user;
    QDir u(user.path());
    ScopedEnvironment env;
    env.set("HOME", user.path());
    env.set("XDG_CONFIG_HOME", u.filePath(u".config"_s));
    QVERIFY(u.mkpath(u".config"_s));
    if (!userDirs.isEmpty()) {
        QFile dirs(u.filePath(u".config/user-dirs.dirs"_s));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(userDirs.toUtf8() + '\n');
    }
    if (makeIt)
        QVERIFY(u.mkpath(userDirs.isEmpty() ? u"Downloads"_s : u"Fetched"_s));
    CatalogHome home;
    if (!stored.isEmpty()) {
        QVERIFY(u.mkpath(stored));
        QFile ini(home.ini());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[TForm1]\nDownDir_Text=" + QDir::toNativeSeparators(u.filePath(stored)).toUtf8()
            + '\n');
    }
    auto program = start(home.path());
    Form1->show();
    const QString folder = expected.isEmpty() ? user.path() : u.filePath(expected);
    QCOMPARE(Form1->DownDir->Text(), QDir::toNativeSeparators(folder));
    QCOMPARE(Form1->downloadFolderText(), QDir::toNativeSeparators(folder));
}

// A catalog update stopped in the middle of replacing the table files: the start
// settles it (finished or undone) before the tables open, and the status bar says which.
void TestStartup::interruptedSwapIsSettledBeforeTheTablesOpen_data()
{
    QTest::addColumn<QByteArray>("state"); // the journal's state when the program stopped
    QTest::addColumn<bool>("newCatalog"); // the catalog the start opens
    QTest::addColumn<QString>("status");
    QTest::newRow("old files aside") << QByteArray("old-moved") << false
                                     << u"An interrupted catalog update was undone: the catalog "
                                        u"from before it is in place."_s;
    QTest::newRow("new files in place") << QByteArray("new-moved") << true
                                        << u"An interrupted catalog update was finished: the new "
                                           u"catalog is in place."_s;
}

void TestStartup::interruptedSwapIsSettledBeforeTheTablesOpen()
{
    QFETCH(QByteArray, state);
    QFETCH(bool, newCatalog);
    QFETCH(QString, status);
    CatalogHome home(40);
    CatalogHome other(55); // another catalog: 55 files
    {
        qb::net::CatalogInstaller installer(home.db());
        QVERIFY(installer.prepare().ok());
        QStringList names;
        for (const QString &name : QDir(other.db()).entryList(QDir::Files)) {
            QVERIFY(QFile::copy(
                QDir(other.db()).filePath(name), QDir(installer.stagingFolder()).filePath(name)));
            names << name;
        }
        QVERIFY(installer.choose(names).ok());
        QVERIFY(installer.install().ok());
        // The program stops here: what the journal says is left as it is.
        QFile journal(qb::net::swapJournalPath(home.db()));
        QVERIFY(journal.open(QIODevice::ReadOnly));
        QByteArray text = journal.readAll();
        journal.close();
        text.replace("state new-moved", "state " + state);
        QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
        journal.write(text);
        journal.close();
        QVERIFY(QFileInfo::exists(qb::net::swapJournalPath(home.db())));
        // Released without commit or rollback (the staging folder goes with it).
    }
    auto program = start(home.path());
    QVERIFY(DM1->Table1->Active());
    QCOMPARE(DM1->Table1->RecordCount(), newCatalog ? 55 : 40);
    QCOMPARE(Form1->statusBar()->currentMessage(), status);
    QStringList helpers
        = QDir(home.db()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    helpers.removeIf([](const QString &n) { return !n.startsWith(u'.'); });
    QCOMPARE(helpers, QStringList());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
