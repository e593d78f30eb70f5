#pragma once

#include "platform/base/Result.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qb::net {

// Puts the tables of an unpacked catalog archive in place of the old ones so that a
// catalog is always complete on disk: the old one until the new one is wholly in
// place, and the old one again when any step fails.
//
//   CatalogInstaller installer(dbFolder);
//   installer.prepare();                   // DB/.update-XXXXXX, the staging folder
//   ... extract the archive into installer.stagingFolder() ...
//   installer.choose(extractedNames);      // the table files; FILES.DB must be there
//   installer.install();                   // old files aside, new ones in, by rename
//   ... open the tables; if they do not open: installer.rollback() ...
//   installer.commit();                    // the old files go
//
// The staging and the backup folder lie inside the catalog folder, so every move is
// a rename on one file system. The destructor removes the staging folder; the backup
// folder goes with commit() or a rollback() that succeeds, and is otherwise kept (the
// journal names it) for recoverInterruptedSwap(). Tables of the old catalog
// that the archive does not bring stay as they are. GUI thread or any one thread.
//
// The swap can be decided after the program stopped in the middle of it (killed,
// power lost): before the first move install() writes a journal, DB/.catalog-swap,
// naming the staging and the backup folder and the files each move concerns, and it
// writes the journal's state again (each time synced to disk, with the folders) after
// each phase: "staged" (nothing moved yet), "old-moved" (the old files are aside),
// "new-moved" (the new files are in place), "undo" (a rollback began) and "done"
// (commit began). Since a move is a rename, each file is in exactly one place, so
// recoverInterruptedSwap() (below) can put one whole catalog back, old or new.
class CatalogInstaller
{
public:
    explicit CatalogInstaller(QString catalogFolder);
    ~CatalogInstaller();

    CatalogInstaller(const CatalogInstaller &) = delete;
    CatalogInstaller &operator=(const CatalogInstaller &) = delete;

    // Makes the staging folder inside the catalog folder (which must exist).
    Result<void> prepare();
    QString stagingFolder() const;

    // Chooses, among the names extracted into the staging folder, the catalog table
    // files to install (see isCatalogTableFile); the others are left out and listed
    // in ignoredFiles(). Fails, choosing nothing, when FILES.DB (any case) is not
    // among them or a chosen name is not a plain file in the staging folder.
    Result<void> choose(const QStringList &extracted);
    const QStringList &newFiles() const { return m_newFiles; }
    const QStringList &ignoredFiles() const { return m_ignored; }

    // Moves the files of the old catalog that belong to the tables the archive
    // brings (FILES.DB, FILES.MB, FILES.X02 ... for FILES.DB) into a backup folder,
    // then the new files into the catalog folder. When a step fails, every move made
    // so far is undone and the error says which file failed and why.
    Result<void> install();
    bool installed() const { return m_installed; }

    // After install(): takes the new files out again and puts the old ones back.
    // When that fails the backup folder is kept and the error names it.
    Result<void> rollback();

    // After install(): the new catalog stays; the old files are removed with the
    // backup folder.
    void commit();

    // The old files moved aside by install(), by name.
    QStringList replacedFiles() const;

    // Called after each step of the swap that changes the disk (a journal write, a
    // move, a folder removed), numbered from 1 in the order they happen; for a test
    // that stops the process at each step in turn.
    void setStepObserver(std::function<void(int step)> observer)
    {
        m_observer = std::move(observer);
    }

private:
    struct Move
    {
        QString from;
        QString to;
    };
    Result<void> undo(std::vector<Move> &moves);
    Result<void> writeJournal(const QString &state);
    void removeJournal();
    void step();

    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_staging;
    std::unique_ptr<QTemporaryDir> m_backup;
    QStringList m_newFiles;
    QStringList m_ignored;
    std::vector<Move> m_oldMoves; // catalog folder -> backup
    std::vector<Move> m_newMoves; // staging -> catalog folder
    bool m_installed = false;
    QStringList m_oldNames; // the old files install() moves aside, as the journal lists them
    QString m_pendingBackup; // the backup folder of the install() under way
    std::function<void(int)> m_observer;
    int m_steps = 0;
};

// What recoverInterruptedSwap() found and did.
struct SwapRecovery
{
    enum class Outcome {
        Nothing, // no interrupted swap: nothing was touched
        RestoredOld, // the swap was undone: the catalog from before the update is in place
        CompletedNew, // the swap was finished: the new catalog is in place
        Failed, // the journal could not be read or a move failed; see message
    };
    Outcome outcome = Outcome::Nothing;
    QString message; // for the user: what the catalog now is, or what failed and where
};

// Finishes or undoes a catalog swap that was interrupted, so that the catalog folder
// holds one whole catalog, never a mix; call it before any table of the folder is
// opened (the program's start does, and so can a command-line tool). With a journal:
// a swap whose new files were all in place, and whose new tables open, is finished;
// any earlier one, or one whose new tables do not open, is undone. Staging folders
// (.update-*) left without a journal are removed (nothing was moved yet); a backup
// folder (.previous-*) without a journal is left alone. The journal is outside input:
// it is read up to a small size, and only plain table file names and folder names of
// the installer's own form are used. No widgets; any one thread.
SwapRecovery recoverInterruptedSwap(const QString &catalogFolder);

// DB/.catalog-swap
QString swapJournalPath(const QString &catalogFolder);

} // namespace qb::net
