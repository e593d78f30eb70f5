/*
 * Replaces the table files of a catalog folder by moves inside that folder, with a journal from
 * which an interrupted swap can be settled later. A CatalogInstaller is taken through prepare(),
 * choose() and install(), then commit() or rollback(). The old files go to a backup folder before
 * the new ones leave the staging folder, and the journal is rewritten as each phase ends.
 * recoverInterruptedSwap() works from the journal alone: its state decides between finishing and
 * undoing, and where each file lies tells what is still to be moved.
 */
#include "net/CatalogInstaller.h"

#include "net/TransferPaths.h"
#include "platform/tables/TTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qb::net {
namespace {

// The separate link test matters because exists() follows links and is false for a dangling one,
// which would otherwise pass for a free target.
Result<void> moveFile(const QString &from, const QString &to)
{
    // Never over an existing file: the moves are planned so that the target is free,
    // and a file that appeared there meanwhile is not ours to replace.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return makeError(Error::Io,
            u"%1 is in the way of %2"_s.arg(
                QDir::toNativeSeparators(to), QFileInfo(from).fileName()));
    QFile file(from);
    if (!file.rename(to))
        return makeError(Error::Io,
            u"cannot move %1 to %2 (%3)"_s.arg(
                QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), file.errorString()));
    return {};
}

constexpr QByteArrayView JournalMagic = "quillbase catalog swap 1";
// A journal names a few dozen files; anything larger is not one of ours.
constexpr qint64 MaxJournalBytes = 64 << 10;
// Counts the new and the old names together.
constexpr int MaxJournalFiles = 1000;

// Makes the renames inside a folder durable: the directory itself is synced. A
// descriptor of our own, closed on every path.
void syncFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing is best effort: neither a folder that cannot be opened nor a failed fsync is
    // reported, and the swap goes on.
    if (fd < 0)
        return;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    (void)::fsync(fd);
}

// On disk this is the magic line followed by one "key value" pair per line, such as "state staged"
// or "new FILES.DB", with a "new" or "old" line for each file.
struct Journal
{
    // Runs from staged through old-moved and new-moved to done; undo takes the place of the
    // current state once the swap is being turned back.
    QString state;
    QString staging; // folder names inside the catalog folder
    QString previous;
    QStringList newFiles;
    QStringList oldFiles;
};

// The name is joined to the catalog folder and the result is later removed with all its contents,
// so it must be a single path component. The name check gets it without the leading dot:
// ".update-Ab12" is checked as "update-Ab12".
bool plainFolderName(const QString &name, QStringView prefix)
{
    return name.startsWith(prefix) && name.size() > prefix.size() && name.size() <= 64
        && !name.contains(u'/') && !name.contains(u'\\') && !unsafeFileNameReason(name.mid(1));
}

// Strict on purpose of recovery: one line that is unknown or holds an unacceptable name rejects
// the whole journal, so no file is moved on a partly understood one. If state, staging or previous
// is repeated, the last one counts.
Result<Journal> readJournal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(Error::Io,
            u"cannot read %1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    // One byte more than the limit is asked for, so an oversized file shows itself without being
    // read whole.
    const QByteArray bytes = file.read(MaxJournalBytes + 1);
    const auto bad = [&](const QString &why) {
        return makeError(Error::Format,
            u"%1 is not a journal of a catalog update (%2)"_s.arg(
                QDir::toNativeSeparators(path), why));
    };
    if (bytes.size() > MaxJournalBytes)
        return bad(u"too large"_s);
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first() != JournalMagic)
        return bad(u"unknown first line"_s);
    Journal j;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        // The first space ends the key and the rest is the value, so a value may hold spaces
        // itself. In "new FILES.DB" the space is at 3; a line without a space (-1) or starting
        // with one (0) is refused.
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            return bad(u"line %1"_s.arg(i + 1));
        const QByteArray key = line.left(space);
        const QString value = QString::fromUtf8(line.mid(space + 1));
        if (key == "state") {
            if (!QStringList {u"staged"_s, u"old-moved"_s, u"new-moved"_s, u"undo"_s, u"done"_s}
                     .contains(value))
                return bad(u"unknown state"_s);
            j.state = value;
        } else if (key == "staging" && plainFolderName(value, u".update-")) {
            j.staging = value;
        } else if (key == "previous" && plainFolderName(value, u".previous-")) {
            j.previous = value;
        } else if ((key == "new" || key == "old") && isCatalogTableFile(value)
            && !unsafeFileNameReason(value)) {
            (key == "new" ? j.newFiles : j.oldFiles) << value;
        } else {
            return bad(u"line %1"_s.arg(i + 1));
        }
        if (j.newFiles.size() + j.oldFiles.size() > MaxJournalFiles)
            return bad(u"too many files"_s);
    }
    // An empty list of old files is valid: the folder may have held none of these tables before.
    if (j.state.isEmpty() || j.staging.isEmpty() || j.previous.isEmpty() || j.newFiles.isEmpty())
        return bad(u"incomplete"_s);
    return j;
}

Result<void> writeJournalFile(const QString &path, const Journal &j)
{
    QByteArray bytes = JournalMagic.toByteArray() + '\n';
    bytes += "state " + j.state.toUtf8() + '\n';
    bytes += "staging " + j.staging.toUtf8() + '\n';
    bytes += "previous " + j.previous.toUtf8() + '\n';
    for (const QString &name : j.newFiles)
        bytes += "new " + name.toUtf8() + '\n';
    for (const QString &name : j.oldFiles)
        bytes += "old " + name.toUtf8() + '\n';
    // QSaveFile writes a temporary file, syncs it and renames it over the journal.
    QSaveFile file(path);
    // Until commit() succeeds the previous journal stays as it was, so a failed write leaves the
    // last recorded state readable.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return makeError(Error::Io,
            u"cannot write %1 (%2)"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    syncFolder(QFileInfo(path).absolutePath());
    return {};
}

// isFile() follows links and is true for a link to a file, hence the second test.
bool isPlainFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// Moves the new files back into the staging folder and the old ones back into the
// catalog folder. A new file is in the catalog folder exactly when the staging folder
// no longer holds it; an old file is aside exactly when the backup folder holds it.
Result<void> undoSwap(
    const QDir &folder, const QDir &staging, const QDir &previous, const Journal &j)
{
    // The staging folder may be gone already; it is made again because the new files need
    // somewhere to go.
    if (!staging.exists() && !QDir().mkpath(staging.path()))
        return makeError(
            Error::Io, u"cannot make %1"_s.arg(QDir::toNativeSeparators(staging.path())));
    // New files leave first, since they can occupy the very names the old ones return to and
    // moveFile() refuses a taken target.
    for (const QString &name : j.newFiles) {
        // Suppose FILES.DB was moved in and SITES.DB is still staged. FILES.DB is missing from
        // staging, so the catalog's copy goes back there; SITES.DB is skipped, because a file of
        // that name in the catalog is still the old one.
        if (QFileInfo::exists(staging.filePath(name)) || !isPlainFile(folder.filePath(name)))
            continue;
        if (Result<void> moved = moveFile(folder.filePath(name), staging.filePath(name)); !moved)
            return moved;
    }
    for (const QString &name : j.oldFiles) {
        // Not in the backup folder means not moved aside yet, or already put back by an earlier
        // attempt.
        if (!isPlainFile(previous.filePath(name)))
            continue;
        if (Result<void> moved = moveFile(previous.filePath(name), folder.filePath(name)); !moved)
            return moved;
    }
    syncFolder(folder.path());
    return {};
}

Result<void> finishSwap(const QDir &folder, const QDir &staging, const Journal &j)
{
    // Files already in place are no longer in staging and are skipped, so after a completed
    // install the loop moves nothing.
    for (const QString &name : j.newFiles) {
        if (!isPlainFile(staging.filePath(name)))
            continue;
        if (Result<void> moved = moveFile(staging.filePath(name), folder.filePath(name)); !moved)
            return moved;
    }
    syncFolder(folder.path());
    return {};
}

// Whether every new table (a .DB file) opens with the engine.
bool newTablesOpen(const QDir &folder, const Journal &j)
{
    for (const QString &name : j.newFiles) {
        // Files with other endings are not opened by themselves here.
        if (!name.endsWith(u".DB"_s, Qt::CaseInsensitive))
            continue;
        if (!isPlainFile(folder.filePath(name)))
            return false;
        TTable table;
        table.setDatabaseName(folder.path());
        table.setTableName(name);
        try {
            table.Open();
            table.Close();
        } catch (const EDBEngineError &) {
            return false;
        }
    }
    return true;
}

} // namespace

QString swapJournalPath(const QString &catalogFolder)
{
    return QDir(catalogFolder).filePath(u".catalog-swap"_s);
}

// Has to run before a new install(), which refuses to start while a journal exists. A default
// result is returned when there was no journal to settle.
SwapRecovery recoverInterruptedSwap(const QString &catalogFolder)
{
    using Outcome = SwapRecovery::Outcome;
    const QDir folder(catalogFolder);
    const QString journalPath = swapJournalPath(catalogFolder);
    // What a journal write that was cut short leaves: the temporary file of QSaveFile.
    for (const QFileInfo &info :
        folder.entryInfoList({u".catalog-swap.*"_s}, QDir::Files | QDir::Hidden)) {
        if (!info.isSymLink())
            QFile::remove(info.filePath());
    }
    // Only without a journal may staging folders be swept away by pattern; with one, they can hold
    // new files that the swap still needs. Backup folders are not touched here.
    if (!QFileInfo(journalPath).isFile() || QFileInfo(journalPath).isSymLink()) {
        // Staging folders without a journal: the update stopped before any move.
        for (const QFileInfo &info : folder.entryInfoList(
                 {u".update-*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (!info.isSymLink())
                QDir(info.filePath()).removeRecursively();
        }
        return {};
    }
    const Result<Journal> read = readJournal(journalPath);
    if (!read)
        return {Outcome::Failed,
            u"%1; the catalog folder was left as it is."_s.arg(read.error().message)};
    const Journal &j = *read;
    const QDir staging(folder.filePath(j.staging));
    const QDir previous(folder.filePath(j.previous));
    // Checked before anything is moved or removed, since both would otherwise act on the folder
    // the link points to.
    for (const QDir &dir : {staging, previous}) {
        if (QFileInfo(dir.path()).isSymLink())
            return {Outcome::Failed,
                u"%1 is a link; the catalog folder was left as it is."_s.arg(
                    QDir::toNativeSeparators(dir.path()))};
    }

    // Only "done" finishes outright. "new-moved" means the files are in place but were not yet
    // accepted, so they must prove that they open; "staged", "old-moved" and "undo" lead to
    // undoing.
    bool finish = j.state == u"done"_s;
    if (j.state == u"new-moved"_s)
        finish = newTablesOpen(folder, j);
    const Result<void> done
        = finish ? finishSwap(folder, staging, j) : undoSwap(folder, staging, previous, j);
    if (!done)
        return {Outcome::Failed,
            u"An interrupted catalog update could not be %1: %2. The journal %3 is kept."_s.arg(
                finish ? u"finished"_s : u"undone"_s, done.error().message,
                QDir::toNativeSeparators(journalPath))};
    // The journal goes last, being the only record of which folders belong to this swap.
    QDir(previous.path()).removeRecursively();
    QDir(staging.path()).removeRecursively();
    QFile::remove(journalPath);
    syncFolder(folder.path());
    if (finish)
        return {Outcome::CompletedNew,
            u"An interrupted catalog update was finished: the new catalog is in place."_s};
    return {Outcome::RestoredOld,
        u"An interrupted catalog update was undone: the catalog from before it is in place."_s};
}

CatalogInstaller::CatalogInstaller(QString catalogFolder)
    : m_folder(std::move(catalogFolder))
{ }

CatalogInstaller::~CatalogInstaller() = default;

Result<void> CatalogInstaller::prepare()
{
    if (!QFileInfo(m_folder).isDir())
        return makeError(Error::NotFound,
            u"the catalog folder %1 does not exist"_s.arg(QDir::toNativeSeparators(m_folder)));
    // Made inside the catalog folder so that install() can move the files by renaming them,
    // without copying between file systems.
    auto staging = std::make_unique<QTemporaryDir>(m_folder + u"/.update-XXXXXX"_s);
    if (!staging->isValid())
        return makeError(Error::Io,
            u"cannot make a folder in %1 (%2)"_s.arg(
                QDir::toNativeSeparators(m_folder), staging->errorString()));
    // Replacing an earlier staging folder deletes it with its contents; when making the new one
    // fails, the earlier one is kept.
    m_staging = std::move(staging);
    return {};
}

QString CatalogInstaller::stagingFolder() const
{
    return m_staging ? m_staging->path() : QString();
}

// Sorts the unpacked names into files to install and files to ignore. Both members are cleared
// first and filled only at the end, so a failed call leaves nothing for install() to act on.
Result<void> CatalogInstaller::choose(const QStringList &extracted)
{
    m_newFiles.clear();
    m_ignored.clear();
    if (!m_staging)
        return makeError(Error::InvalidRequest, u"no staging folder"_s);
    QStringList chosen;
    QStringList ignored;
    bool hasFiles = false;
    for (const QString &name : extracted) {
        if (!isCatalogTableFile(name) || unsafeFileNameReason(name)) {
            ignored << name;
            continue;
        }
        const QFileInfo info(QDir(m_staging->path()).filePath(name));
        if (info.isSymLink() || !info.isFile())
            return makeError(Error::Format, u"%1 did not unpack as a file"_s.arg(printable(name)));
        chosen << name;
        // Case does not matter here: files.db satisfies the requirement too.
        hasFiles |= name.compare(u"FILES.DB"_s, Qt::CaseInsensitive) == 0;
    }
    if (!hasFiles)
        return makeError(Error::NotFound, u"the archive holds no FILES.DB"_s);
    m_newFiles = chosen;
    m_ignored = ignored;
    return {};
}

Result<void> CatalogInstaller::install()
{
    if (m_installed || !m_staging || m_newFiles.isEmpty())
        return makeError(Error::InvalidRequest, u"nothing to install"_s);
    // The journal of an earlier swap that was not settled names where the old catalog
    // is kept; it is not overwritten (recoverInterruptedSwap() settles it).
    if (QFileInfo::exists(swapJournalPath(m_folder)))
        return makeError(Error::InvalidRequest,
            u"an earlier catalog update was interrupted and is not settled yet (%1)"_s.arg(
                QDir::toNativeSeparators(swapJournalPath(m_folder))));

    // Old files are chosen by table and not by file name: whatever belongs to a table being
    // replaced goes aside, even if the new set has no file of that name. Otherwise an old
    // companion file could end up beside a new table. Other tables stay.
    QSet<QString> tables;
    for (const QString &name : m_newFiles)
        tables.insert(tableBaseName(name));

    auto backup = std::make_unique<QTemporaryDir>(m_folder + u"/.previous-XXXXXX"_s);
    if (!backup->isValid())
        return makeError(Error::Io,
            u"cannot make a folder in %1 (%2)"_s.arg(
                QDir::toNativeSeparators(m_folder), backup->errorString()));
    // writeJournal() needs this path while the backup is still a local object; m_backup takes over
    // only when install() succeeds or cannot restore.
    m_pendingBackup = backup->path();

    const QDir folder(m_folder);
    const QDir staging(m_staging->path());
    const QDir aside(backup->path());
    std::vector<Move> oldMoves;
    std::vector<Move> newMoves;

    // A failed move undoes the moves before it; should that fail too, the backup
    // folder is kept, since it then holds part of the old catalog.
    auto fail = [&](const Result<void> &moved) -> Result<void> {
        // If this write fails, no move is undone and the restore counts as failed, which keeps the
        // backup folder.
        Result<void> restored = writeJournal(u"undo"_s);
        if (restored)
            restored = undo(newMoves);
        if (restored)
            restored = undo(oldMoves);
        if (restored) {
            QDir(backup->path()).removeRecursively();
            removeJournal();
            return moved;
        }
        // The journal stays: the next start puts the old catalog back.
        m_backup = std::move(backup);
        return makeError(Error::Io,
            u"%1; the old catalog could not be put back (%2) and is kept in %3"_s.arg(
                moved.error().message, restored.error().message,
                QDir::toNativeSeparators(m_backup->path())));
    };

    const QStringList present = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    m_oldNames.clear();
    for (const QString &name : present) {
        if (isCatalogTableFile(name) && tables.contains(tableBaseName(name)))
            m_oldNames << name;
    }
    // The journal names the backup folder, so that folder must outlive a crash.
    backup->setAutoRemove(false);
    const auto dropBackup = [&] {
        if (backup)
            QDir(backup->path()).removeRecursively();
    };
    // Written once the old names and the backup folder are known and before the first move, so an
    // interruption during the moves finds a journal that names them all.
    if (Result<void> written = writeJournal(u"staged"_s); !written) {
        dropBackup();
        return written;
    }
    step();
    for (const QString &name : std::as_const(m_oldNames)) {
        const Move move {folder.filePath(name), aside.filePath(name)};
        if (Result<void> moved = moveFile(move.from, move.to); !moved)
            return fail(moved);
        // Recorded only after the move succeeded, so that fail() reverses exactly what was done.
        oldMoves.push_back(move);
        step();
    }
    // Both ends of the renames are synced before the journal claims them; otherwise the claim
    // could reach the disk ahead of the moves.
    syncFolder(m_folder);
    syncFolder(backup->path());
    if (Result<void> written = writeJournal(u"old-moved"_s); !written)
        return fail(written);
    step();
    for (const QString &name : m_newFiles) {
        const Move move {staging.filePath(name), folder.filePath(name)};
        if (Result<void> moved = moveFile(move.from, move.to); !moved)
            return fail(moved);
        newMoves.push_back(move);
        step();
    }
    syncFolder(m_folder);
    syncFolder(staging.path());
    // A failure here turns the swap back although the files are all in place, because the journal
    // would still say "old-moved".
    if (Result<void> written = writeJournal(u"new-moved"_s); !written)
        return fail(written);
    step();
    // fail() uses the local backup and move lists, so it must not be called from here on.
    m_backup = std::move(backup);
    m_oldMoves = std::move(oldMoves);
    m_newMoves = std::move(newMoves);
    m_installed = true;
    return {};
}

// Works from the last move to the first and drops an entry only once it is reversed. After a
// failure the list holds just the moves still to undo, so a later call can go on from there.
Result<void> CatalogInstaller::undo(std::vector<Move> &moves)
{
    while (!moves.empty()) {
        const Move &move = moves.back();
        if (Result<void> back = moveFile(move.to, move.from); !back)
            return back;
        moves.pop_back();
    }
    return {};
}

Result<void> CatalogInstaller::rollback()
{
    if (!m_installed)
        return makeError(Error::InvalidRequest, u"nothing was installed"_s);
    // Must come before the first move back: with "new-moved" still in the journal, recovery could
    // finish the swap that is being undone.
    Result<void> undone = writeJournal(u"undo"_s);
    if (undone) {
        step();
        undone = undo(m_newMoves);
    }
    if (undone)
        undone = undo(m_oldMoves);
    if (!undone) {
        // The backup folder and the journal stay: the next start puts the old catalog back.
        return makeError(Error::Io,
            u"the old catalog could not be put back (%1) and is kept in %2"_s.arg(
                undone.error().message, QDir::toNativeSeparators(m_backup->path())));
    }
    syncFolder(m_folder);
    // install() had switched automatic removal off; with it on again, the reset deletes the
    // folder, whose old files are back in the catalog by now.
    m_backup->setAutoRemove(true);
    m_backup.reset();
    step();
    removeJournal();
    step();
    // Cleared only on success, so a rollback that failed can be called again.
    m_installed = false;
    return {};
}

void CatalogInstaller::commit()
{
    if (m_installed) {
        // Should the journal not be written, it still says "new-moved", which the next
        // start finishes the same way.
        if (writeJournal(u"done"_s))
            step();
        // Deleting the backup ends the chance of a rollback, which is why "done" is written before
        // it.
        if (m_backup) {
            m_backup->setAutoRemove(true);
            m_backup.reset();
            step();
        }
        removeJournal();
        step();
    }
    m_oldMoves.clear();
    m_newMoves.clear();
    m_installed = false;
    // After an install() that could not restore, m_backup still has automatic removal off, so this
    // drops the object and leaves the folder with the old files on disk.
    m_backup.reset();
}

Result<void> CatalogInstaller::writeJournal(const QString &state)
{
    Journal j;
    j.state = state;
    // Only the last path component is stored, as readJournal() accepts no separators: a path
    // ending in /DB/.update-a1 becomes ".update-a1".
    j.staging = QFileInfo(stagingFolder()).fileName();
    j.previous = QFileInfo(m_backup ? m_backup->path() : m_pendingBackup).fileName();
    j.newFiles = m_newFiles;
    j.oldFiles = m_oldNames;
    return writeJournalFile(swapJournalPath(m_folder), j);
}

void CatalogInstaller::removeJournal()
{
    QFile::remove(swapJournalPath(m_folder));
    syncFolder(m_folder);
}

// Reports progress to the observer after each stage, with a running count. Two old and three new
// files give 1 + 2 + 1 + 3 + 1 = 8 steps in install(), and commit() adds up to three.
void CatalogInstaller::step()
{
    ++m_steps;
    if (m_observer)
        m_observer(m_steps);
}

// Filled only between a successful install() and the commit() or rollback() that empties the list
// of moves, so it has to be asked for in that span.
QStringList CatalogInstaller::replacedFiles() const
{
    QStringList names;
    for (const Move &move : m_oldMoves)
        names << QFileInfo(move.to).fileName();
    return names;
}

} // namespace qb::net
