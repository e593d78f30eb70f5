/*
 * Runs one catalog command from its arguments and turns the outcome into an exit code.
 * runQbCatalog parses the arguments, finds the home folder, fills a Context and settles an
 * interrupted table swap before the chosen command gets that Context. A failure that ends a
 * command is thrown as CommandFailed and printed in runQbCatalog; a download collects failures per
 * file and goes on. Results go to the out stream, progress and messages about trouble to err, so
 * results can be piped. An update holds the home folder's lock while it fetches, unpacks into a
 * staging folder, installs, opens the new tables and then commits or rolls back.
 */
#include "catalogcli/CatalogCli.h"

#include "catalog/NewFiles.h"
#include "check/FileIterator.h"
#include "check/NativeNames.h"
#include "net/CatalogInstaller.h"
#include "net/CatalogReplacement.h"
#include "net/ReplaceFile.h"
#include "net/TransferPaths.h"
#include "platform/base/LockFile.h"
#include "platform/http/HttpRules.h"
#include "platform/http/THTTP.h"
#include "platform/settings/AppSettings.h"
#include "platform/settings/HomeFolder.h"
#include "platform/settings/IniFile.h"
#include "platform/tables/EDBEngineError.h"
#include "platform/tables/TTable.h"
#include "platform/zip/TZipMaster.h"
#include "tools/FindText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace qb::catalogcli {

namespace {

// A failure that ends the command with ExitFailed; the text is the whole message.
class CommandFailed : public std::runtime_error
{
public:
    // The base class gets a UTF-8 copy for what(); the QString is kept beside it, so that the
    // handler prints the text without converting it back.
    explicit CommandFailed(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The options each command takes, besides --home and --help.
struct CommandSpec
{
    QString name;
    // The bounds count the words after the command name, without options and their values.
    // parseCliOptions checks them once the whole line is read.
    int minArguments;
    int maxArguments; // -1: any number
    QStringList options;
};

// The one table of commands, built at the first call and unchanged afterwards, so the pointers
// that findCommand returns stay valid for the whole run. A new command also needs a branch in
// runQbCatalog, and a new option a branch in parseCliOptions, plus an entry in takesValue when a
// value follows it.
const std::vector<CommandSpec> &commands()
{
    static const std::vector<CommandSpec> specs = {
        {u"update"_s, 0, 0, {u"--site"_s, u"--force"_s, u"--no-wait"_s, u"--wait"_s}},
        {u"find"_s, 1, 1, {u"--field"_s, u"--case"_s, u"--json"_s}},
        {u"list"_s, 0, 0,
            {u"--dir"_s, u"--category"_s, u"--filter"_s, u"--new"_s, u"--missing"_s, u"--to"_s,
                u"--json"_s}},
        {u"download"_s, 1, -1, {u"--to"_s, u"--dir"_s, u"--site"_s}},
        {u"check"_s, 1, 1, {u"--root"_s}},
    };
    return specs;
}

// Compares the name exactly, case included, and gives null for an unknown one; the parser turns
// that null into a usage error.
const CommandSpec *findCommand(const QString &name)
{
    for (const CommandSpec &spec : commands()) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

// Tells the parser whether the next word belongs to the option. An option with a value that is
// absent from this list would leave its value behind, to be read as the command or as an argument.
bool takesValue(const QString &option)
{
    static const QStringList valued = {u"--home"_s, u"--site"_s, u"--wait"_s, u"--field"_s,
        u"--dir"_s, u"--category"_s, u"--filter"_s, u"--to"_s, u"--root"_s};
    return valued.contains(option);
}

// ------------------------------------------------------------------ output

// The progress line: rewritten in place on a terminal, absent otherwise.
class ProgressLine
{
public:
    // With enabled false, show() writes nothing and done() only flushes, so callers use the line
    // without asking whether there is a terminal. The stream is borrowed and must outlive this
    // object.
    ProgressLine(QTextStream &err, bool enabled)
        : m_err(err)
        , m_enabled(enabled)
    { }
    // Ends the line on an exception too: the destructor runs during unwinding, before the handler
    // in runQbCatalog prints its message.
    ~ProgressLine() { done(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void show(const QString &text)
    {
        if (!m_enabled)
            return;
        QString line = text;
        // The carriage return moves the cursor back without erasing, so a shorter text is padded
        // to cover the longer one before it. After 20 characters a text of 15 gets 5 spaces. The
        // width kept for the next call is the unpadded 15, which is enough because the rest is
        // blank by then.
        const qsizetype width = m_width;
        m_width = line.size();
        if (line.size() < width)
            line += QString(width - line.size(), u' ');
        m_err << '\r' << line;
        m_err.flush();
        m_shown = true;
    }
    // Ends the line, so that a message that follows starts on a line of its own.
    void done()
    {
        // Writes the line break only when a text is showing, so repeated calls, such as an
        // explicit one followed by the destructor's, add no empty lines. The width goes back to 0
        // because the next text starts on a fresh line with nothing to cover.
        if (m_shown)
            m_err << '\n';
        m_err.flush();
        m_shown = false;
        m_width = 0;
    }

private:
    QTextStream &m_err;
    bool m_enabled;
    bool m_shown = false;
    qsizetype m_width = 0;
};

// A total of 0 or less means that the size is unknown, and then only the count is shown: 512 of
// 900 gives "512 of 900 bytes", 512 of 0 gives "512 bytes". The C locale keeps the digits
// independent of the user's settings.
QString bytesText(qint64 done, qint64 total)
{
    const QLocale c = QLocale::c();
    return total > 0 ? u"%1 of %2 bytes"_s.arg(c.toString(done), c.toString(total))
                     : u"%1 bytes"_s.arg(c.toString(done));
}

// ------------------------------------------------------------------ settings

struct Context
{
    // What one run's commands share. runQbCatalog fills it before the first command code runs, and
    // the commands read the options from here rather than from the argument list.
    CliOptions options;
    QString home; // absolute, without a trailing separator
    QString exePath; // the home with its trailing separator, as the dialogs use it
    // Borrowed from the caller of runQbCatalog. The commands use both streams without a null test,
    // so both must be set before a Context is passed on.
    QTextStream *out = nullptr;
    QTextStream *err = nullptr;
    bool progress = false;

    QString iniFile() const { return QDir(home).filePath(u"Qb.ini"_s); }
    QString catalogFolder() const { return qb::net::catalogFolder(exePath); }
};

// Nothing means that the key is absent, an empty text that it is there without a value. The file
// is loaded anew at each call, so no settings are held between calls. Blanks around the value are
// cut, since callers compare it with fixed words or use it as a path or URL.
std::optional<QString> iniValue(const Context &ctx, const QString &section, const QString &key)
{
    qb::IniFile ini;
    ini.load(ctx.iniFile());
    std::optional<QString> v = ini.value(section, key);
    if (v)
        *v = v->trimmed();
    return v;
}

// Gives an open table that the caller owns. A table that does not open becomes a CommandFailed
// with its name in the text; an EDBEngineError thrown later, while rows are read, is not converted
// here and reaches the handlers further up.
std::unique_ptr<TTable> openTable(const Context &ctx, const QString &name)
{
    const QString folder = ctx.catalogFolder();
    // The test is for FILES.DB whichever table is asked for: without the files table there is no
    // catalog, and the advice to run an update helps more than an engine error about DIR.DB or
    // MIRRORS.DB.
    if (!QFileInfo::exists(QDir(folder).filePath(u"FILES.DB"_s))) {
        throw CommandFailed(u"There is no catalog in %1 yet. Run \"qbcatalog update\" first."_s.arg(
            QDir::toNativeSeparators(folder)));
    }
    auto table = std::make_unique<TTable>();
    table->setDatabaseName(folder);
    table->setTableName(name);
    try {
        table->Open();
    } catch (const EDBEngineError &e) {
        throw CommandFailed(u"The catalog table %1 does not open: %2"_s.arg(name, e.message()));
    }
    return table;
}

// The site to fetch from: --site, else the program's choice on its "Options" page (the
// chosen mirror when "Mirror" is checked, else the primary site).
QString siteBaseUrl(const Context &ctx)
{
    // An explicit --site wins over the settings, so a run with it reads neither the settings nor
    // the mirror table here.
    if (!ctx.options.site.isEmpty())
        return ctx.options.site; // checked by the parser
    const std::optional<QString> mirrorChecked
        = iniValue(ctx, u"TForm1"_s, u"BWCCRadioButton2_Checked"_s);
    if (mirrorChecked && mirrorChecked->compare(u"True"_s, Qt::CaseInsensitive) == 0) {
        QString mirror
            = iniValue(ctx, u"TForm1"_s, u"BWCCRadioButton2_Caption"_s).value_or(QString());
        // The caption still reads "Mirror" until a row was chosen, so that word counts as no
        // choice, just like an empty value. A real URL in the caption skips the table.
        if (mirror.isEmpty() || mirror == u"Mirror"_s) {
            // "Mirror" checked before a mirror row was chosen: the program takes the
            // first row of the mirror table, which its grid shows as current.
            try {
                const std::unique_ptr<TTable> mirrors = openTable(ctx, u"MIRRORS.DB"_s);
                if (!mirrors->IsEmpty()) {
                    mirrors->First();
                    mirror = mirrors->FieldByName(u"URL"_s)->AsString().trimmed();
                }
            } catch (const CommandFailed &) {
            } catch (const EDBEngineError &) { }
        }
        // Reached with an empty text when the table is missing, does not open, has no rows or has
        // a blank URL. The two handlers above swallow their errors on purpose: before the first
        // update there is no mirror table at all, and this message says what the user can do about
        // it.
        if (mirror.isEmpty()) {
            throw CommandFailed(
                u"Choose a mirror on the Options page of Quillbase, or give --site URL."_s);
        }
        return mirror;
    }
    // The settings' URL and the mirror's are not checked here. Both callers build their full URL
    // from the result and pass that through checkFetchUrl before they fetch.
    return AppSettings::load(ctx.iniFile()).primarySite;
}

// The download folder: --to (relative to the working folder), else the program's
// download folder, else the user's download folder (else the user's home folder).
QString downloadFolder(const Context &ctx)
{
    // Only --to is resolved against the working folder and cleaned; the stored setting is returned
    // as it stands. Whether the folder can be used is not decided here: list and download both ask
    // downloadFolderProblem before they go on.
    if (!ctx.options.to.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(ctx.options.to));
    const QString stored = iniValue(ctx, u"TForm1"_s, u"DownDir_Text"_s).value_or(QString());
    if (!stored.isEmpty())
        return stored;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

// ------------------------------------------------------------------ HTTP

// Fetches one URL into a file, running an event loop until the transfer has ended.
qb::HttpResult fetchInto(const QString &url, const QString &outputFile,
    const std::function<void(const qb::THTTPDocOutput &)> &onProgress,
    const qb::HttpHeaders &requestHeaders = {})
{
    qb::THTTP http;
    // Declared after http and so destroyed before it. The loop is the context object of the three
    // connections, which end with it, so a signal sent while http is destroyed no longer reaches
    // lambdas that refer to locals of this function.
    QEventLoop loop;
    qb::HttpResult result;
    bool finished = false;
    // Two signals share the work: this one stores the result, and the change to Disconnected ends
    // the loop. The flag tells whether a result came at all, since a default HttpResult could not
    // show that.
    QObject::connect(&http, &qb::THTTP::transferFinished, &loop, [&](const qb::HttpResult &r) {
        result = r;
        finished = true;
    });
    QObject::connect(&http, &qb::THTTP::OnStateChanged, &loop, [&](qb::THTTP *, qint16 state) {
        if (state == qb::http::Disconnected)
            loop.quit();
    });
    QObject::connect(
        &http, &qb::THTTP::OnDocOutput, &loop, [&](qb::THTTP *, const qb::THTTPDocOutput &doc) {
            if (onProgress)
                onProgress(doc);
        });
    http.fetch(url, 0, outputFile, requestHeaders);
    // Blocks until the loop is quit, which is why the lambdas may capture locals by reference.
    // Progress callbacks run inside this call, on the same thread.
    loop.exec();
    // Disconnected without a result: the transfer is marked incomplete with a text of its own, so
    // that callers treat it like other failed transfers and do not use the output file.
    if (!finished) {
        result.error = u"the transfer did not end"_s;
        result.complete = false;
    }
    return result;
}

// ------------------------------------------------------------------ the lock

// Holds the home folder's lock while the catalog is replaced. The program holds the
// lock for its whole run; one whose process is gone is let go by the system.
class CatalogLock
{
public:
    explicit CatalogLock(const QString &home)
        : m_lock(QDir(home).filePath(u"Qb.lock"_s))
    { }

    // Takes the lock if no other process holds it, without waiting. True also when
    // the lock file cannot be written: then no process can hold it either.
    bool takeIfFree() { return canGoOn(m_lock.tryLock()); }

    // Takes the lock, waiting (polling) up to `wait` when it is held.
    void take(const Context &ctx)
    {
        // The lock file cannot be written (a read-only home): no program can hold it
        // either, and the update fails later where it must write.
        if (canGoOn(m_lock.tryLock()))
            return;
        const QString shownHome = QDir::toNativeSeparators(ctx.home);
        // Asks for the holder anew at each use, because another process may have taken the lock
        // between the first message and the last. Without readable holder data the text falls back
        // to the program's name, and a process number is added only when it is above 0.
        const auto holder = [this] {
            const std::optional<qb::LockFile::Holder> info = m_lock.holder();
            const qint64 pid = info ? info->pid : 0;
            const QString who
                = info && info->appName == u"qbcatalog"_s ? u"another qbcatalog"_s : u"Quillbase"_s;
            return pid > 0 ? u"%1 (process %2)"_s.arg(who).arg(pid) : who;
        };
        // Tested after the first attempt, so --no-wait still succeeds when the lock is free; it
        // refuses only to wait for a busy one.
        if (ctx.options.noWait) {
            throw CommandFailed(
                u"The catalog in %1 is in use by %2. Run the update again when it has "
                u"finished, or without --no-wait to wait for it."_s.arg(shownHome, holder()));
        }
        *ctx.err << "qbcatalog: the catalog in " << shownHome << " is in use by " << holder()
                 << "; waiting up to " << ctx.options.wait.count() << " s for it to close.\n";
        ctx.err->flush();
        const QDeadlineTimer deadline(ctx.options.wait);
        // With --wait 0 the deadline has already passed and the loop body does not run, which
        // leaves the single attempt made above. Otherwise each sleep is followed by another
        // attempt, the last one included, before the deadline is looked at again.
        while (!deadline.hasExpired()) {
            const qint64 left = deadline.remainingTime();
            // Sleeps 100 ms, or less when less is left: with 30 ms to go it sleeps 30, so the wait
            // does not overrun by a whole poll. remainingTime() is negative for a timer without an
            // end, and then the full interval is used.
            QThread::msleep(ulong(left < 0 ? kLockPollMs : std::min(left, kLockPollMs)));
            if (canGoOn(m_lock.tryLock()))
                return;
        }
        throw CommandFailed(u"The catalog in %1 was still in use by %2 after %3 s; "
                            u"nothing was changed. Try again when it has finished."_s.arg(
                                shownHome, holder(), QString::number(ctx.options.wait.count())));
    }

private:
    // How often a waiting update looks at the lock again.
    static constexpr qint64 kLockPollMs = 100;

    // Taken, or not to be had by anyone: only a lock that another process holds stops.
    static bool canGoOn(const qb::Result<void> &taken)
    {
        return taken || taken.error().code != qb::Error::Busy;
    }

    qb::LockFile m_lock;
};

// ------------------------------------------------------------------ interrupted swap

// Whether the catalog folder holds what an update leaves when it is stopped while it
// replaces the table files: its journal, the temporary file of a journal write, a
// staging folder.
bool swapLeftovers(const QString &folder)
{
    // Looks by name pattern alone and changes nothing. Hidden must be in the filter because the
    // names begin with a dot, and Dirs because a staging folder counts as well as a file.
    return !QDir(folder)
                .entryList({u".catalog-swap*"_s, u".update-*"_s},
                    QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty();
}

// Finishes or undoes an interrupted swap of the table files before any table is
// opened, and says on stderr which catalog is now in place. `lockHeld`: the caller
// holds the home folder's lock; else it is taken for the time of the recovery, and
// while another process holds it nothing is done (the swap is that process's, under
// way). A recovery that fails fails the command when `usesCatalog`: the catalog folder
// may then hold a mix of two catalogs.
void settleInterruptedSwap(const Context &ctx, bool lockHeld, bool usesCatalog)
{
    const QString folder = ctx.catalogFolder();
    // The usual case ends here, without touching the lock, so a command that only reads is not
    // held up by a running program when there is nothing to settle.
    if (!swapLeftovers(folder))
        return;
    // Declared outside the branch so that a lock taken here lives until the function returns and
    // covers the recovery. When the caller holds the lock it stays empty; a second lock object on
    // the same file would compete with the caller's.
    std::optional<CatalogLock> lock;
    if (!lockHeld) {
        lock.emplace(ctx.home);
        if (!lock->takeIfFree())
            return;
    }
    const qb::net::SwapRecovery recovered = qb::net::recoverInterruptedSwap(folder);
    // Restored and completed swaps both leave one whole catalog, so the command goes on after a
    // note on stderr. Only Failed leaves the switch and reaches the code below.
    switch (recovered.outcome) {
    case qb::net::SwapRecovery::Outcome::Nothing:
        return;
    case qb::net::SwapRecovery::Outcome::RestoredOld:
    case qb::net::SwapRecovery::Outcome::CompletedNew:
        *ctx.err << "qbcatalog: " << recovered.message << "\n";
        ctx.err->flush();
        return;
    case qb::net::SwapRecovery::Outcome::Failed:
        break;
    }
    // A command that reads or replaces tables stops here. The check command only walks folders, so
    // for it the same message is just a warning.
    if (usesCatalog) {
        throw CommandFailed(u"%1\nThe catalog in %2 is not used until that is settled."_s.arg(
            recovered.message, QDir::toNativeSeparators(folder)));
    }
    *ctx.err << "qbcatalog: " << recovered.message << "\n";
    ctx.err->flush();
}

// ------------------------------------------------------------------ update

// Opens each table of a newly installed catalog, so that one that does not open
// brings the old catalog back.
void checkTablesOpen(const QString &folder, const QStringList &installed)
{
    // Lets the EDBEngineError of Open() pass to runUpdate, which answers it with a rollback. Names
    // without the .DB ending, in any case, are skipped, as they are not tables to open by
    // themselves. Each table is closed before the next, so none is open when the files are
    // committed.
    for (const QString &name : installed) {
        if (!name.endsWith(u".DB"_s, Qt::CaseInsensitive))
            continue;
        TTable table;
        table.setDatabaseName(folder);
        table.setTableName(name);
        table.Open();
        table.Close();
    }
}

// The old catalog stays in use until the archive is fetched and unpacked, and it can be brought
// back until the new tables have opened. Failures before that point leave through CommandFailed
// with a text that says what is in place.
int runUpdate(Context &ctx)
{
    // The address is worked out and checked before the lock is asked for, so a bad URL or a
    // missing mirror choice fails at once instead of after a wait.
    const QString site = siteBaseUrl(ctx);
    const QString url = qb::net::catalogUrl(site);
    if (const qb::Result<QUrl> checked = qb::http::checkFetchUrl(url); !checked) {
        throw CommandFailed(u"The catalog cannot be fetched from %1: %2"_s.arg(
            qb::net::displayUrl(url), checked.error().message));
    }

    // Lives until the function returns or throws, so fetching, installing, rollback and commit all
    // happen under the same lock object.
    CatalogLock lock(ctx.home);
    lock.take(ctx);
    // A swap left by a process that held the lock before is settled before a new one.
    settleInterruptedSwap(ctx, true, true);

    const QString folder = ctx.catalogFolder();
    // mkpath also creates missing parent folders, and it is called only when the folder is not
    // there. This comes after the lock, so a run that gives up waiting creates no catalog folder.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        throw CommandFailed(
            u"The catalog folder %1 cannot be created. Check that the folder %2 "
            u"exists and that you may write in it."_s.arg(QDir::toNativeSeparators(folder),
                QDir::toNativeSeparators(QFileInfo(folder).absolutePath())));
    }
    // The download goes to a partial name and takes the archive's name only once it is complete,
    // so a broken transfer does not overwrite the archive kept from before. A partial file left by
    // an earlier run is removed first.
    const QString archive = qb::net::catalogArchivePath(ctx.exePath);
    const QString partial = qb::net::partialPath(archive);
    QFile::remove(partial);
    // Only when it changed since the archive installed last, unless --force.
    const qb::HttpHeaders conditions
        = qb::net::catalogUpdateConditions(folder, url, ctx.options.force);

    // Kept outside the block because the ETag and Last-Modified of this answer are handed on after
    // the commit, when the progress line is long gone.
    qb::HttpResult fetched;
    {
        ProgressLine line(*ctx.err, ctx.progress);
        const qb::HttpResult result = fetchInto(
            url, partial,
            [&line](const qb::THTTPDocOutput &doc) {
                line.show(u"Downloading dsp_db.zip: %1"_s.arg(
                    bytesText(doc.BytesTransferred, doc.BytesTotal)));
            },
            conditions);
        line.done();
        // 304 means "not modified" and makes sense only as the answer to a conditional request;
        // without conditions it falls through to the ordinary test for completeness. It must be
        // looked at before that test, so that an unchanged catalog is reported as success whatever
        // the result says about completeness.
        if (!conditions.isEmpty() && result.httpStatus == 304) {
            QFile::remove(partial);
            *ctx.out << "The catalog is up to date.\n";
            return ExitOk;
        }
        if (!result.complete) {
            QFile::remove(partial);
            throw CommandFailed(u"Download of %1 failed: %2\nThe catalog was not changed."_s.arg(
                qb::net::displayUrl(url), result.error));
        }
        // The last step that can fail before the installer comes in. Up to here the table files in
        // the catalog folder have not been replaced, which is why both messages can say that the
        // catalog was not changed.
        if (auto placed = qb::net::replaceFile(partial, archive); !placed) {
            QFile::remove(partial);
            throw CommandFailed(u"Download of %1 failed: %2\nThe catalog was not changed."_s.arg(
                qb::net::displayUrl(url), placed.error().message));
        }
        fetched = result;
    }

    qb::net::CatalogInstaller installer(folder);
    std::optional<qb::catalog::FileKeys> previousKeys;
    // Collects the failure of preparing, unpacking or installing, so that one throw below words
    // them alike. Empty means that all three went through.
    QString failure;
    try {
        if (auto prepared = installer.prepare(); !prepared) {
            failure = prepared.error().message;
        } else {
            TZipMaster zip;
            zip.setExtrOptions(TZipMaster::ExtrOverWrite);
            zip.FSpecArgs().clear();
            // Entries are unpacked into the staging folder, not over the live tables. A damaged
            // archive therefore fails while the old catalog is still in place.
            zip.setExtrBaseDir(installer.stagingFolder());
            ProgressLine line(*ctx.err, ctx.progress);
            QObject::connect(&zip, &TZipMaster::OnProgress, &zip,
                [&line](TZipMaster *, int type, const QString &name, qint64) {
                    // Other kinds of progress events are passed over. The entry name comes from
                    // the archive and goes through printable() before it reaches the terminal.
                    if (type == TZipMaster::ProgressEntry)
                        line.show(u"Unpacking %1"_s.arg(qb::net::printable(name)));
                });
            zip.setZipFilename(archive);
            const TZipExtractOutcome outcome = zip.Extract();
            line.done();
            // The keys of the catalog about to be replaced are kept for list --new.
            failure = qb::net::installUnpackedCatalog(outcome, installer, folder, &previousKeys);
        }
    } catch (const EZipMasterError &e) {
        failure = qb::net::unpackFailureText(e);
    }
    // Chooses the second line of a failure message by looking at the folder at the time of the
    // call. If FILES.DB is absent, as after a failed first install, a sentence about the old
    // catalog would be untrue, so it is replaced.
    const auto kept = [&folder](const QString &text) {
        return QFileInfo::exists(QDir(folder).filePath(u"FILES.DB"_s))
            ? text
            : u"No catalog is installed yet."_s;
    };
    if (!failure.isEmpty())
        throw CommandFailed(u"%1\n%2"_s.arg(failure, kept(u"The old catalog is kept."_s)));

    try {
        // Done after the files are in place but before commit(), since rollback() is the way back
        // when a table does not open.
        checkTablesOpen(folder, installer.newFiles());
    } catch (const EDBEngineError &e) {
        // The rollback runs before the message is put together, so kept() sees the folder as it is
        // afterwards. If the rollback itself fails, its own error takes the place of the line
        // about the old catalog.
        const qb::Result<void> back = installer.rollback();
        throw CommandFailed(u"The new catalog does not open: %1\n%2"_s.arg(
            e.message(), back ? kept(u"The old catalog is kept."_s) : back.error().message));
    }
    const QStringList ignored = installer.ignoredFiles();
    const int count = int(installer.newFiles().size());
    // Commit first, then the bookkeeping: the previous keys and the validators are handed on only
    // for a catalog whose tables opened. A failed update does not get here, so its archive is not
    // noted as the installed one.
    installer.commit();
    qb::net::finishCatalogReplacement(
        folder, previousKeys, qb::net::CatalogValidators {url, fetched.etag, fetched.lastModified});

    *ctx.out << "The catalog was updated from " << qb::net::displayUrl(url) << " (" << count
             << " files).\n";
    // Files that were left out do not make the update fail; they are named on stdout after the
    // result, and the exit code stays 0.
    if (!ignored.isEmpty()) {
        QStringList shown;
        for (const QString &name : ignored)
            shown << qb::net::printable(name);
        *ctx.out << "Not installed (not a catalog table file): " << shown.join(u", "_s) << "\n";
    }
    return ExitOk;
}

// ------------------------------------------------------------------ rows

// The fields a row of find and list shows.
struct RowFields
{
    // Positions of the fields in the table, with -1 for a field that the table lacks. They hold
    // for the table given to the constructor; another table may have its fields in another order.
    int fileName = -1, storedInDir = -1, category = -1, uploadDate = -1, fileSize = -1,
        authorName = -1, fileUrl = -1;

    explicit RowFields(const TTable &t)
    {
        const auto index = [&t](const QString &name) {
            const TField *f = t.FindField(name);
            return f ? f->Index() : -1;
        };
        fileName = index(u"FileName"_s);
        storedInDir = index(u"StoredInDir"_s);
        category = index(u"Category"_s);
        uploadDate = index(u"UploadDate"_s);
        fileSize = index(u"FileSize"_s);
        authorName = index(u"AuthorName"_s);
        fileUrl = index(u"FileURL"_s);
        // The one required field, because a row without a name can be neither shown nor fetched.
        // The others may be missing, and text() and sizeOf() then treat them as blank.
        if (fileName < 0)
            throw CommandFailed(u"The files table has no field FileName."_s);
    }
};

// Makes a missing field read as empty text, so callers can pass an index from RowFields without
// testing it for -1.
QString text(const TTable &t, int row, int field)
{
    return field < 0 ? QString() : t.rowText(row, field);
}

// Nothing stands for a missing field and for a value that is not a number, a blank one included,
// which keeps "unknown" apart from a size of 0. A floating value loses its fraction: 1024.0 gives
// 1024.
std::optional<qint64> sizeOf(const TTable &t, int row, int field)
{
    if (field < 0)
        return std::nullopt;
    const qb::Value v = t.rowValue(row, field);
    switch (v.kind()) {
    case qb::Value::Kind::Integer:
        return v.intValue();
    case qb::Value::Kind::Float:
        return qint64(v.realValue());
    default:
        return std::nullopt;
    }
}

// The directories of DIR.DB by ID, read once.
QHash<QString, QString> directoryNames(const Context &ctx)
{
    QHash<QString, QString> names;
    try {
        const std::unique_ptr<TTable> dirs = openTable(ctx, u"DIR.DB"_s);
        const TField *id = dirs->FindField(u"ID"_s);
        const TField *dir = dirs->FindField(u"Directory"_s);
        if (!id || !dir)
            return names;
        // Both columns are read as text, so that the keys compare equal to StoredInDir, which the
        // callers also read as text.
        for (int row = 0; row < dirs->rowCount(); ++row)
            names.insert(dirs->rowText(row, id->Index()), dirs->rowText(row, dir->Index()));
    } catch (const CommandFailed &) {
    } catch (const EDBEngineError &) { }
    return names;
}

// The common output of find and list. The numbers in rows are row positions of the table as it is
// currently filtered, so the filter must not change between collecting them and this call. No rows
// give an empty JSON array or no lines at all.
void writeRows(const Context &ctx, const TTable &t, const std::vector<int> &rows)
{
    const RowFields f(t);
    const QHash<QString, QString> dirs = directoryNames(ctx);
    if (ctx.options.json) {
        QJsonArray array;
        for (int row : rows) {
            QJsonObject o;
            o[u"FileName"_s] = text(t, row, f.fileName);
            const QString dirId = text(t, row, f.storedInDir);
            o[u"StoredInDir"_s] = dirId;
            // An ID without a name gives an empty Directory here, as StoredInDir carries the ID
            // beside it. The plain lines below have one column for both and show the ID when the
            // name is unknown.
            o[u"Directory"_s] = dirs.value(dirId);
            o[u"Category"_s] = text(t, row, f.category);
            const qb::Value date = f.uploadDate < 0 ? qb::Value() : t.rowValue(row, f.uploadDate);
            // Blank dates and sizes become JSON null, so a reader can tell an unknown size from 0.
            // Dates are written as ISO text, year first.
            o[u"UploadDate"_s]
                = date.isNull() ? QJsonValue() : QJsonValue(date.toDate().toString(Qt::ISODate));
            const std::optional<qint64> size = sizeOf(t, row, f.fileSize);
            o[u"FileSize"_s] = size ? QJsonValue(*size) : QJsonValue();
            o[u"AuthorName"_s] = text(t, row, f.authorName);
            o[u"FileURL"_s] = text(t, row, f.fileUrl);
            array.append(o);
        }
        *ctx.out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        return;
    }
    // One line a file: name, directory, date, size, author, separated by tabs; texts
    // from the catalog with their control characters shown as \xNN.
    for (int row : rows) {
        // The second cell looks the directory up by its ID and takes the ID itself as the default,
        // so the column is blank only when the field, or the directory's name, is.
        const QStringList cells = {text(t, row, f.fileName),
            dirs.value(text(t, row, f.storedInDir), text(t, row, f.storedInDir)),
            text(t, row, f.uploadDate), text(t, row, f.fileSize), text(t, row, f.authorName)};
        QStringList shown;
        for (const QString &cell : cells)
            shown << qb::net::printable(cell);
        *ctx.out << shown.join(u'\t') << '\n';
    }
}

// ------------------------------------------------------------------ find

int runFind(Context &ctx)
{
    const std::unique_ptr<TTable> t = openTable(ctx, u"FILES.DB"_s);
    const bool matchCase = ctx.options.caseSensitive;
    qb::NeedleFinder finder;
    const QString needle = ctx.options.arguments.value(0);
    // Unless --case is given, needle and record go through the same ASCII lowering; if only one
    // did, a capital letter on the other side could not match. So "Read" finds "README", while
    // letters beyond ASCII must agree exactly.
    finder.setNeedle(matchCase ? needle : qb::lowerAscii(needle));

    std::vector<int> fields;
    // no
    if (ctx.options.field.isEmpty()) {
        // All fields together, joined without a separator, pictures left out.
        for (int i = 0; i < t->FieldCount(); ++i) {
            // Because the texts are joined directly, a hit may span two fields: "AB" followed by
            // "CD" is searched as "ABCD", and "BC" is found.
            if (t->fieldType(i) != ftGraphic)
                fields.push_back(i);
        }
    } else {
        const TField *field = t->FindField(ctx.options.field);
        if (!field) {
            throw CommandFailed(
                u"Field '%1' not found"_s.arg(qb::net::printable(ctx.options.field)));
        }
        fields.push_back(field->Index());
    }

    ProgressLine line(*ctx.err, ctx.progress);
    std::vector<int> hits;
    // Both buffers are reused from row to row instead of being created for each. appendRowText
    // adds to what is there, so record has to be cleared first or a row would also match on the
    // text of the rows before it.
    QString record, lowered;
    const int count = t->rowCount();
    for (int row = 0; row < count; ++row) {
        // Redraws at rows 0, 4096, 8192 and so on, which keeps the cost of terminal output small
        // beside the search.
        if (row % 4096 == 0)
            line.show(u"Searching: %1 of %2 files"_s.arg(row).arg(count));
        record.clear();
        for (int field : fields)
            t->appendRowText(row, field, record);
        if (!matchCase) {
            qb::lowerAsciiInto(record, lowered);
            if (finder.foundIn(lowered))
                hits.push_back(row);
        } else if (finder.foundIn(record)) {
            hits.push_back(row);
        }
    }
    line.done();
    writeRows(ctx, *t, hits);
    // The count goes to stderr, so stdout holds nothing but rows. Finding nothing still ends with
    // ExitOk, unlike check, which reports an empty result as a failure.
    if (!ctx.options.json)
        *ctx.err << "Found : " << hits.size() << "\n";
    return ExitOk;
}

// ------------------------------------------------------------------ list

// A condition on the rows of a listing, beyond the table's filter expression.
using RowCondition = std::function<bool(const TTable &, int row)>;

// Writes a filter literal. A quote inside is doubled, since a single one would end the literal
// early: O'Neil becomes 'O''Neil'.
QString quoted(const QString &value)
{
    QString v = value;
    v.replace(u"'"_s, u"''"_s);
    return u"'"_s + v + u"'"_s;
}

// The files of the download folder by name, with their sizes: the folder is listed
// once, however many rows ask.
QHash<QString, qint64> folderSizes(const QString &folder)
{
    QHash<QString, qint64> sizes;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : entries)
        sizes.insert(info.fileName(), info.size());
    return sizes;
}

// Narrows the table in up to three ways: the record set of --new, the filter expression of --dir,
// --category and --filter, and conditions tested row by row for what an expression cannot say,
// such as the contents of a folder.
int runList(Context &ctx)
{
    QStringList conditions;
    if (!ctx.options.directory.isEmpty())
        conditions << u"StoredInDir ="_s + quoted(ctx.options.directory);
    if (!ctx.options.category.isEmpty())
        conditions << u"Category ="_s + quoted(ctx.options.category);
    // The parentheses keep the user's expression together once it is joined with AND. With --dir
    // 12, "A OR B" becomes StoredInDir ='12' AND (A OR B); without them the OR could bring in rows
    // from other directories.
    if (!ctx.options.filter.isEmpty())
        conditions << u"("_s + ctx.options.filter + u")"_s;

    std::vector<RowCondition> rowConditions;
    if (ctx.options.missing) {
        const QString folder = downloadFolder(ctx);
        if (const std::optional<QString> problem = qb::net::downloadFolderProblem(folder))
            throw CommandFailed(*problem);
        // Shared because a std::function may be copied along with its captures; copies then refer
        // to one map, which lives as long as a condition does.
        auto present = std::make_shared<const QHash<QString, qint64>>(folderSizes(folder));
        // True means that the file is still missing and is listed. With a catalog size of 1000, an
        // absent file is listed, and so is one of 600 bytes, which may be cut short; one of 1000
        // bytes is not.
        rowConditions.push_back([present](const TTable &t, int row) {
            const RowFields f(t);
            const auto it = present->constFind(t.rowText(row, f.fileName));
            if (it == present->constEnd())
                return true;
            const std::optional<qint64> size = sizeOf(t, row, f.fileSize);
            // Without a size in the catalog a file of that name counts as there.
            return size && *size != it.value();
        });
    }

    const std::unique_ptr<TTable> t = openTable(ctx, u"FILES.DB"_s);
    std::optional<QString> newsText;
    if (ctx.options.newOnly) {
        // The files that the last update added or changed, as "New files" shows them.
        const qb::Result<qb::catalog::NewSinceLastUpdate> news
            = qb::catalog::compareWithPreviousKeys(ctx.catalogFolder(), t->TableName());
        if (!news)
            throw CommandFailed(u"What is new cannot be told: %1"_s.arg(news.error().message));
        t->setRecordSet(std::make_shared<const std::vector<quint32>>(news->records()));
        newsText = qb::catalog::newFilesStatusText(*news);
    }
    if (!conditions.isEmpty()) {
        // The row count is asked for inside the try block and its value dropped, so that a filter
        // which fails only when it is applied fails here, with a message that names the filter,
        // rather than later as a general table error.
        try {
            t->setFilter(conditions.join(u" AND "_s));
            t->setFiltered(true);
            (void)t->rowCount();
        } catch (const EDBEngineError &e) {
            throw CommandFailed(u"The filter cannot be used: %1"_s.arg(e.message()));
        }
    }
    std::vector<int> rows;
    const int count = t->rowCount();
    for (int row = 0; row < count; ++row) {
        bool keep = true;
        // A row must meet all conditions, and the first one that fails ends the test. With no
        // conditions the row is kept.
        for (const RowCondition &condition : rowConditions) {
            if (!condition(*t, row)) {
                keep = false;
                break;
            }
        }
        if (keep)
            rows.push_back(row);
    }
    writeRows(ctx, *t, rows);
    if (newsText && !ctx.options.json)
        *ctx.err << *newsText << "\n";
    return ExitOk;
}

// ------------------------------------------------------------------ download

int runDownload(Context &ctx)
{
    // Folder, site and tables are settled first, and a failure there ends the command. From the
    // loop on, a failure concerns one file: it is reported, counted, and the next name is tried.
    const QString folder = downloadFolder(ctx);
    if (const std::optional<QString> problem = qb::net::downloadFolderProblem(folder))
        throw CommandFailed(*problem);
    const QString site = siteBaseUrl(ctx);
    const std::unique_ptr<TTable> files = openTable(ctx, u"FILES.DB"_s);
    const QHash<QString, QString> dirs = directoryNames(ctx);
    const RowFields f(*files);
    // The records by name, in any case, in key order: read once for all the names.
    QHash<QString, QList<int>> byName;
    // Names are case-folded here and again at the lookup, so "readme.txt" finds "README.TXT". Each
    // list keeps the table's row order, which decides which record wins when a name occurs more
    // than once.
    for (int row = 0; row < files->rowCount(); ++row)
        byName[files->rowText(row, f.fileName).toCaseFolded()].append(row);

    QStringList failures;
    QStringList saved;
    const QStringList names = ctx.options.arguments;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        const QString shownName = qb::net::printable(name);
        // Reports at once on stderr and adds to the list whose size decides the exit code. It does
        // not leave the loop by itself, so each call is followed by continue or ends the pass.
        const auto fail = [&](const QString &why) {
            failures << u"%1: %2"_s.arg(shownName, why);
            *ctx.err << "qbcatalog: " << shownName << ": " << why << "\n";
        };
        if (std::optional<QString> unsafe = qb::net::unsafeDownloadNameReason(name)) {
            fail(*unsafe);
            continue;
        }
        int row = -1;
        // Takes the first record of that name, or with --dir the first one stored there. If rows 5
        // and 9 share a name and row 9 is in directory 12, the plain command takes row 5 and --dir
        // 12 takes row 9.
        for (int candidate : byName.value(name.toCaseFolded())) {
            if (ctx.options.directory.isEmpty()
                || text(*files, candidate, f.storedInDir) == ctx.options.directory) {
                row = candidate;
                break;
            }
        }
        if (row < 0) {
            fail(ctx.options.directory.isEmpty() ? u"not in the catalog"_s
                                                 : u"not in the catalog's directory %1"_s.arg(
                                                     qb::net::printable(ctx.options.directory)));
            continue;
        }
        const QString fileName = text(*files, row, f.fileName);
        // The name is tested again as the catalog spells it, since this spelling, and not the
        // typed one, goes into the URL and the local path.
        if (std::optional<QString> unsafe = qb::net::unsafeDownloadNameReason(fileName)) {
            fail(*unsafe);
            continue;
        }
        const QString dirId = text(*files, row, f.storedInDir);
        const QString directory = dirs.value(dirId);
        const QString fileUrlField = text(*files, row, f.fileUrl);
        // Without a FileURL of its own, a file's address has to be built from its directory's
        // name, so an unknown ID ends it here. With a FileURL the directory may be unknown, and
        // its name is then passed on empty.
        if (fileUrlField.isEmpty() && !dirs.contains(dirId)) {
            fail(u"its directory %1 is not in the catalog"_s.arg(qb::net::printable(dirId)));
            continue;
        }
        const qb::Result<QString> url = qb::net::fileUrl(fileUrlField, site, directory, fileName);
        if (!url) {
            fail(url.error().message);
            continue;
        }
        if (const qb::Result<QUrl> checked = qb::http::checkFetchUrl(*url); !checked) {
            fail(checked.error().message);
            continue;
        }
        QString localName = fileName;
        // Two catalog files of one name can be asked for in one run, and the second would land on
        // the first. It gets another name, which is then tested like the original because it is
        // partly made from the directory's text. Only names saved in this run are compared, not
        // what the folder held before.
        if (saved.contains(localName)) {
            localName = qb::net::distinctName(fileName, directory, saved);
            if (std::optional<QString> unsafe = qb::net::unsafeDownloadNameReason(localName)) {
                fail(*unsafe);
                continue;
            }
        }
        const QString target = qb::net::downloadPath(folder, localName);
        // The transfer writes to the partial name, so a broken download leaves no half file under
        // the final name.
        const QString partial = qb::net::partialPath(target);
        QFile::remove(partial);

        ProgressLine line(*ctx.err, ctx.progress);
        const QString shownLocal = qb::net::printable(localName);
        const qb::HttpResult result = fetchInto(*url, partial, [&](const qb::THTTPDocOutput &doc) {
            line.show(u"[%1/%2] %3: %4"_s.arg(QString::number(i + 1), QString::number(names.size()),
                shownLocal, bytesText(doc.BytesTransferred, doc.BytesTotal)));
        });
        line.done();
        // The branches run in order, and the file is moved to its final name in the last
        // condition, so this happens only when the transfer is complete and the answer is no
        // unexpected web page. Files that are themselves .htm or .html are exempt from the page
        // test.
        std::optional<QString> failure;
        if (!result.complete) {
            failure = result.error.isEmpty() ? u"it did not arrive whole"_s : result.error;
        } else if (result.contentType == u"text/html"_s
            && !fileName.endsWith(u".htm"_s, Qt::CaseInsensitive)
            && !fileName.endsWith(u".html"_s, Qt::CaseInsensitive)) {
            // A mirror that answers every path with its own page sends it with 200.
            failure = u"the server sent a web page instead of the file"_s;
        } else if (auto placed = qb::net::replaceFile(partial, target); !placed) {
            failure = placed.error().message;
        }
        // Covers a failed transfer, a web page and a failed move alike: the partial file is
        // removed and the address is added to the reason, so the user can see which server
        // answered.
        if (failure) {
            QFile::remove(partial);
            fail(u"%1 (from %2)"_s.arg(*failure, qb::net::displayUrl(*url)));
            continue;
        }
        // Recorded only after success, so a file that failed does not claim its name, and a later
        // one may still be saved under it.
        saved << localName;
        *ctx.out << QDir::toNativeSeparators(qb::net::printable(target)) << "\n";
    }
    // One failure among several names is enough for ExitFailed, though the files already saved
    // stay. With 1 of 3 failed, the last line reads "1 of 3 file(s) not downloaded."
    if (!failures.isEmpty()) {
        *ctx.err << "qbcatalog: " << failures.size() << " of " << names.size()
                 << " file(s) not downloaded.\n";
        return ExitFailed;
    }
    return ExitOk;
}

// ------------------------------------------------------------------ check

bool sameNameIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    return qb::lowerAscii(a) == qb::lowerAscii(b);
}

// Searches the disk, not the catalog: it opens no table and works without an installed catalog.
// The name must match as a whole, apart from ASCII case; it is not a pattern.
int runCheck(Context &ctx)
{
    const QString sought = ctx.options.arguments.value(0);
    const QString root = ctx.options.root.isEmpty()
        ? QDir::homePath()
        : QDir::cleanPath(QDir::current().absoluteFilePath(ctx.options.root));
    if (!QFileInfo(root).isDir()) {
        throw CommandFailed(u"The folder %1 does not exist."_s.arg(
            QDir::toNativeSeparators(qb::net::printable(root))));
    }
    qb::TFileIterator iterator;
    // fiPath makes the iterator hand over names with their folders. The query below relies on
    // having the path and cuts it off again, and the hits are printed with it.
    iterator.setOptions(qb::fiPath | qb::fiRecurseFolders);
    iterator.setRootFolder(root);
    ProgressLine line(*ctx.err, ctx.progress);
    qint64 found = 0;
    qint64 seen = 0;
    // Asked about each file before it is added, and canAdd carries the answer back. The folder
    // part is cut after the last slash: in "/a/b/X.zip" that slash is at 4, so the name starts at
    // 5. Without a slash lastIndexOf gives -1, and the start is 0.
    iterator.setOnAddFileQuery([&](qb::TFileIterator *sender, const QString &fileName,
                                   const qb::TFileInfo &, bool &canAdd) {
        if (++seen % 1024 == 0)
            line.show(u"Looking in %1 folders"_s.arg(sender->FoldersWalked()));
        canAdd = sameNameIgnoringAsciiCase(
            QStringView(fileName).mid(fileName.lastIndexOf(u'/') + 1), sought);
    });
    iterator.setOnAddFile([&](qb::TFileIterator *, const QString &fileName, const qb::TFileInfo &) {
        // Hits are printed while the search goes on, so the progress line is ended first; the next
        // show() begins a new one.
        line.done();
        *ctx.out << qb::net::printable(qb::displayName(fileName)) << "\n";
        ++found;
    });
    // A folder that cannot be read is reported on stderr and has no influence on the exit code,
    // which depends on the number of hits alone.
    iterator.setOnFolderError(
        [&](qb::TFileIterator *, const QString &folder, const QString &reason) {
            line.done();
            *ctx.err << "qbcatalog: " << qb::net::printable(qb::displayName(folder)) << ": "
                     << reason << "\n";
        });
    iterator.Execute();
    line.done();
    // No hit is a failure for the exit code, so a script can use this command as a test for
    // whether a file exists.
    if (found == 0) {
        *ctx.err << "No match found!\n";
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace

// ------------------------------------------------------------------ parsing

std::optional<CliOptions> parseCliOptions(const QStringList &arguments, QString *error)
{
    CliOptions o;
    const CommandSpec *spec = nullptr;
    // Options met so far. It catches repeats, and it also shows later whether --wait was really
    // given, which the value in o.wait cannot tell because a default looks the same.
    QStringList seen;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Parsing goes on after --help, so a mistake elsewhere on the line is still reported. What
        // help does skip are the checks after the loop, so it works without a command.
        if (a == u"--help"_s || a == u"-h"_s) {
            o.help = true;
            continue;
        }
        if (a.startsWith(u"--"_s) && a.size() > 2) {
            const bool common = a == u"--home"_s;
            // The allowed options depend on the command, so apart from --home and help they must
            // come after it: "find x --json" is accepted, while "--json find x" is an unknown
            // option.
            if (!common && (!spec || !spec->options.contains(a))) {
                *error = spec ? u"%1 does not take the option \"%2\""_s.arg(spec->name, a)
                              : u"unknown option \"%1\""_s.arg(a);
                return std::nullopt;
            }
            if (seen.contains(a)) {
                *error = u"%1 is given twice"_s.arg(a);
                return std::nullopt;
            }
            seen << a;
            QString value;
            if (takesValue(a)) {
                // An empty value is refused like a missing one, because the commands read an empty
                // text as "not given"; --dir with an empty value would otherwise list every
                // directory without a word.
                if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                    *error = u"%1 needs a value"_s.arg(a);
                    return std::nullopt;
                }
                // Steps over the value, so the loop does not see it as an argument. The word is
                // taken as it is, even when it begins with dashes.
                value = arguments[++i];
            }
            if (a == u"--home"_s) {
                o.home = value;
            } else if (a == u"--site"_s) {
                // Checked while parsing, so a bad address counts as a wrong command line. The
                // checked form is stored rather than the typed text, and the check writes its own
                // message to *error.
                const std::optional<QString> site = AppSettings::checkSiteUrl(value, error);
                if (!site)
                    return std::nullopt;
                o.site = *site;
            } else if (a == u"--wait"_s) {
                bool ok = false;
                // toInt also fails for numbers that do not fit an int, so these get the same
                // message as words do. Zero is allowed and means a single attempt.
                const int seconds = value.toInt(&ok);
                if (!ok || seconds < 0) {
                    *error = u"--wait needs a number of seconds"_s;
                    return std::nullopt;
                }
                o.wait = std::chrono::seconds(seconds);
            } else if (a == u"--field"_s) {
                o.field = value;
            } else if (a == u"--dir"_s) {
                o.directory = value;
            } else if (a == u"--category"_s) {
                o.category = value;
            } else if (a == u"--filter"_s) {
                o.filter = value;
            } else if (a == u"--to"_s) {
                o.to = value;
            } else if (a == u"--root"_s) {
                o.root = value;
            } else if (a == u"--json"_s) {
                o.json = true;
            } else if (a == u"--force"_s) {
                o.force = true;
            } else if (a == u"--no-wait"_s) {
                o.noWait = true;
            } else if (a == u"--case"_s) {
                o.caseSensitive = true;
            } else if (a == u"--missing"_s) {
                o.missing = true;
            } else if (a == u"--new"_s) {
                o.newOnly = true;
            }
            continue;
        }
        // The first word that is not an option names the command; later ones are its arguments.
        // They are only gathered here and counted after the loop.
        if (!spec) {
            spec = findCommand(a);
            if (!spec) {
                *error = u"unknown command \"%1\""_s.arg(a);
                return std::nullopt;
            }
            o.command = a;
            continue;
        }
        o.arguments << a;
    }
    if (o.help)
        return o;
    if (!spec) {
        *error = u"no command given"_s;
        return std::nullopt;
    }
    // A negative maximum lifts the upper bound. For "check a b" the maximum is 1 and 2 words were
    // given, so the message shows the word at index 1, "b", the first one too many.
    if (o.arguments.size() < spec->minArguments
        || (spec->maxArguments >= 0 && o.arguments.size() > spec->maxArguments)) {
        *error = o.arguments.size() < spec->minArguments
            ? u"%1 needs %2"_s.arg(spec->name,
                spec->name == u"download"_s
                    ? u"at least one file name"_s
                    : (spec->name == u"find"_s ? u"the text to find"_s : u"a file name"_s))
            : u"%1 takes no more arguments: \"%2\""_s.arg(
                spec->name, o.arguments.value(spec->maxArguments));
        return std::nullopt;
    }
    if (o.noWait && seen.contains(u"--wait"_s)) {
        *error = u"--no-wait and --wait exclude each other"_s;
        return std::nullopt;
    }
    // A plain listing does not look at the download folder, so --to without --missing would have
    // no effect; it is refused rather than ignored.
    if (o.command == u"list"_s && !o.to.isEmpty() && !o.missing) {
        *error = u"--to goes with --missing"_s;
        return std::nullopt;
    }
    // An empty text passes the count above, as it is still one argument, and has to be refused
    // separately.
    if (o.command == u"find"_s && o.arguments.value(0).isEmpty()) {
        *error = u"find needs the text to find"_s;
        return std::nullopt;
    }
    return o;
}

// Printed to stdout for --help and to stderr after a wrong command line. The text is written by
// hand and has to follow the table in commands() when a command or an option changes.
QString cliUsage()
{
    return u"usage: qbcatalog [--home DIR] COMMAND [OPTIONS]\n"
           u"  update [--site URL] [--force] [--no-wait | --wait SECONDS]\n"
           u"                       fetch the catalog archive and put it in place, when it\n"
           u"                       changed since the last update (--force: anyway)\n"
           u"  find TEXT [--field F] [--case] [--json]\n"
           u"                       list the files whose text (or field F) contains TEXT\n"
           u"  list [--dir ID] [--category ID] [--filter EXPR] [--new] [--missing [--to DIR]]\n"
           u"       [--json]        list the files of a directory, a category, a filter;\n"
           u"                       --new: those the last update added or changed;\n"
           u"                       --missing: those not in the download folder yet\n"
           u"  download NAME... [--dir ID] [--to DIR] [--site URL]\n"
           u"                       fetch files of the catalog into the download folder\n"
           u"                       (a name in several directories: the first, or --dir's)\n"
           u"  check NAME [--root DIR]\n"
           u"                       list the copies of a file under DIR (default: ~)\n"
           u"  --home DIR           the home folder (default: as the program chooses it:\n"
           u"                       QUILLBASE_HOME, a portable copy, ~/.local/share/quillbase)\n"
           u"Exit codes: 0 done, 1 failed, 2 wrong command line. See qbcatalog(1).\n"_s;
}

// The streams are borrowed for the length of the call. CommandFailed and EDBEngineError end here
// as a message and ExitFailed; other exceptions pass through to the caller.
int runQbCatalog(const QStringList &arguments, QTextStream &out, QTextStream &err, bool progress)
{
    QString error;
    const std::optional<CliOptions> options = parseCliOptions(arguments, &error);
    if (!options) {
        err << "qbcatalog: " << error << "\n" << cliUsage();
        return ExitUsage;
    }
    if (options->help) {
        out << cliUsage();
        return ExitOk;
    }
    // Comes after parsing because --home takes part in the choice, and after help, which therefore
    // works even when no home folder can be opened.
    const std::optional<HomeFolder> home = openHomeFolder(homeInputs(options->home), &error);
    if (!home) {
        err << "qbcatalog: " << error << "\n";
        return ExitFailed;
    }
    Context ctx;
    ctx.options = *options;
    ctx.home = home->path;
    // The trailing slash matters: paths such as the catalog folder are derived from this text,
    // which by the program's convention ends with a separator.
    ctx.exePath = QDir(home->path).absolutePath() + u'/';
    ctx.out = &out;
    ctx.err = &err;
    ctx.progress = progress;
    try {
        // Before any table opens: one whole catalog, never a mix of two.
        settleInterruptedSwap(ctx, false, ctx.options.command != u"check"_s);
        // Starts as a failure, so a command that is in the table but has no branch below does not
        // end as a success.
        int code = ExitFailed;
        if (ctx.options.command == u"update"_s)
            code = runUpdate(ctx);
        else if (ctx.options.command == u"find"_s)
            code = runFind(ctx);
        else if (ctx.options.command == u"list"_s)
            code = runList(ctx);
        else if (ctx.options.command == u"download"_s)
            code = runDownload(ctx);
        else if (ctx.options.command == u"check"_s)
            code = runCheck(ctx);
        out.flush();
        err.flush();
        return code;
    } catch (const CommandFailed &e) {
        // Results printed before the failure are flushed first, so on a shared terminal they
        // appear ahead of the message that ends the command.
        out.flush();
        err << "qbcatalog: " << e.message() << "\n";
    } catch (const EDBEngineError &e) {
        out.flush();
        err << "qbcatalog: " << e.message() << "\n";
    }
    err.flush();
    return ExitFailed;
}

} // namespace qb::catalogcli
