#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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
// a rename on one file system. The destructor removes the staging folder and, unless
// a failed rollback still needs it, the backup folder. Tables of the old catalog
// that the archive does not bring stay as they are. GUI thread or any one thread.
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

private:
    struct Move
    {
        QString from;
        QString to;
    };
    Result<void> undo(std::vector<Move> &moves);

    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_staging;
    std::unique_ptr<QTemporaryDir> m_backup;
    QStringList m_newFiles;
    QStringList m_ignored;
    std::vector<Move> m_oldMoves; // catalog folder -> backup
    std::vector<Move> m_newMoves; // staging -> catalog folder
    bool m_installed = false;
};

} // namespace qb::net
