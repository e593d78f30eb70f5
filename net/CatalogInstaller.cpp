#include "CatalogInstaller.h"

#include "TransferPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qb::net {
namespace {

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

} // namespace

CatalogInstaller::CatalogInstaller(QString catalogFolder)
    : m_folder(std::move(catalogFolder))
{ }

CatalogInstaller::~CatalogInstaller() = default;

Result<void> CatalogInstaller::prepare()
{
    if (!QFileInfo(m_folder).isDir())
        return makeError(Error::NotFound,
            u"the catalog folder %1 does not exist"_s.arg(QDir::toNativeSeparators(m_folder)));
    auto staging = std::make_unique<QTemporaryDir>(m_folder + u"/.update-XXXXXX"_s);
    if (!staging->isValid())
        return makeError(Error::Io,
            u"cannot make a folder in %1 (%2)"_s.arg(
                QDir::toNativeSeparators(m_folder), staging->errorString()));
    m_staging = std::move(staging);
    return {};
}

QString CatalogInstaller::stagingFolder() const
{
    return m_staging ? m_staging->path() : QString();
}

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

    QSet<QString> tables;
    for (const QString &name : m_newFiles)
        tables.insert(tableBaseName(name));

    auto backup = std::make_unique<QTemporaryDir>(m_folder + u"/.previous-XXXXXX"_s);
    if (!backup->isValid())
        return makeError(Error::Io,
            u"cannot make a folder in %1 (%2)"_s.arg(
                QDir::toNativeSeparators(m_folder), backup->errorString()));

    const QDir folder(m_folder);
    const QDir staging(m_staging->path());
    const QDir aside(backup->path());
    std::vector<Move> oldMoves;
    std::vector<Move> newMoves;

    // A failed move undoes the moves before it; should that fail too, the backup
    // folder is kept, since it then holds part of the old catalog.
    auto fail = [&](const Result<void> &moved) -> Result<void> {
        Result<void> restored = undo(newMoves);
        if (restored)
            restored = undo(oldMoves);
        if (restored)
            return moved;
        backup->setAutoRemove(false);
        m_backup = std::move(backup);
        return makeError(Error::Io,
            u"%1; the old catalog could not be put back (%2) and is kept in %3"_s.arg(
                moved.error().message, restored.error().message,
                QDir::toNativeSeparators(m_backup->path())));
    };

    const QStringList present = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : present) {
        if (!isCatalogTableFile(name) || !tables.contains(tableBaseName(name)))
            continue;
        const Move move {folder.filePath(name), aside.filePath(name)};
        if (Result<void> moved = moveFile(move.from, move.to); !moved)
            return fail(moved);
        oldMoves.push_back(move);
    }
    for (const QString &name : m_newFiles) {
        const Move move {staging.filePath(name), folder.filePath(name)};
        if (Result<void> moved = moveFile(move.from, move.to); !moved)
            return fail(moved);
        newMoves.push_back(move);
    }
    m_backup = std::move(backup);
    m_oldMoves = std::move(oldMoves);
    m_newMoves = std::move(newMoves);
    m_installed = true;
    return {};
}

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
    Result<void> undone = undo(m_newMoves);
    if (undone)
        undone = undo(m_oldMoves);
    if (!undone) {
        m_backup->setAutoRemove(false);
        return makeError(Error::Io,
            u"the old catalog could not be put back (%1) and is kept in %2"_s.arg(
                undone.error().message, QDir::toNativeSeparators(m_backup->path())));
    }
    m_installed = false;
    return {};
}

void CatalogInstaller::commit()
{
    m_oldMoves.clear();
    m_newMoves.clear();
    m_installed = false;
    m_backup.reset();
}

QStringList CatalogInstaller::replacedFiles() const
{
    QStringList names;
    for (const Move &move : m_oldMoves)
        names << QFileInfo(move.to).fileName();
    return names;
}

} // namespace qb::net
