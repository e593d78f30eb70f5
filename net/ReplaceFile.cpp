/*
 * Puts a finished file under its final name with a single rename, after refusing a target that is
 * itself a folder.
 */
#include "net/ReplaceFile.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace qb::net {

Result<void> replaceFile(const QString &from, const QString &to)
{
    const std::filesystem::path source(QFile::encodeName(from).toStdString());
    const std::filesystem::path target(QFile::encodeName(to).toStdString());
    std::error_code error;
    // symlink_status looks at a link itself, so a link to a folder is not refused as a folder. A
    // missing target passes too, and rename sets `error` anew.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(target, error)))
        return makeError(Error::Io, u"%1 is a folder"_s.arg(QDir::toNativeSeparators(to)));
    std::filesystem::rename(source, target, error);
    if (error)
        return makeError(Error::Io,
            u"cannot put %1 in place (%2)"_s.arg(
                QDir::toNativeSeparators(to), QString::fromLocal8Bit(error.message())));
    return {};
}

} // namespace qb::net
