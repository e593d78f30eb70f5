#include "platform/tables/PxSiblings.h"

#include <QDir>
#include <QFileInfo>

namespace qb::px {

QStringList siblingsOf(const QString &tablePath)
{
    const QFileInfo table(tablePath);
    const QString base = table.completeBaseName();
    QStringList out;
    const QStringList names
        = table.dir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (name == table.fileName())
            continue;
        const QFileInfo entry(name);
        if (entry.completeBaseName().compare(base, Qt::CaseInsensitive) == 0)
            out.append(name);
    }
    return out;
}

QString siblingWithSuffix(const QString &tablePath, const QStringList &siblings, QStringView suffix)
{
    const QFileInfo table(tablePath);
    // Prefer the spelling in the table's own case ("X.DB" → "X.MB", "x.db" → "x.mb").
    const bool upper = table.suffix() == table.suffix().toUpper();
    const QString preferred = table.completeBaseName() + u'.'
        + (upper ? suffix.toString().toUpper() : suffix.toString().toLower());
    QString found;
    for (const QString &name : siblings) {
        if (QFileInfo(name).suffix().compare(suffix, Qt::CaseInsensitive) != 0)
            continue;
        if (name == preferred) {
            found = name;
            break;
        }
        if (found.isEmpty())
            found = name;
    }
    return found.isEmpty() ? QString() : table.dir().filePath(found);
}

QString fileLabel(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace qb::px
