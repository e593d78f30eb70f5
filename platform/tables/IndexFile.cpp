#include "IndexFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qb {
namespace {

bool isCleanName(QStringView s)
{
    if (s.isEmpty() || s.size() > IndexFile::kMaxNameLength)
        return false;
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c == QChar(0x7F) || c == u';' || c == u'\t')
            return false;
    }
    return true;
}

} // namespace

QString IndexFile::pathFor(const QString &tablePath)
{
    const QFileInfo info(tablePath);
    QString base = info.fileName();
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot > 0)
        base.truncate(dot);
    return info.dir().filePath(base + QStringLiteral(".QBI"));
}

std::vector<EngineIndexDef> IndexFile::read(const QString &path)
{
    std::vector<EngineIndexDef> defs;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return defs;
    const QByteArray bytes = file.read(kMaxFileSize);
    const QString text = QString::fromUtf8(bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        const QStringView name = line.left(tab);
        const QStringView fieldText = line.mid(tab + 1);
        if (!isCleanName(name))
            continue;
        EngineIndexDef def;
        def.name = name.toString();
        bool clean = !fieldText.isEmpty();
        for (QStringView f : fieldText.split(u';')) {
            if (!isCleanName(f)) {
                clean = false;
                break;
            }
            def.fields << f.toString();
        }
        if (!clean)
            continue;
        bool duplicate = false;
        for (const EngineIndexDef &d : defs)
            duplicate = duplicate || d.name.compare(def.name, Qt::CaseInsensitive) == 0;
        if (duplicate)
            continue;
        defs.push_back(std::move(def));
        if (int(defs.size()) >= kMaxIndexes)
            break;
    }
    return defs;
}

Result<void> IndexFile::write(const QString &path, const std::vector<EngineIndexDef> &defs)
{
    if (defs.empty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            return makeError(
                Error::Io, QStringLiteral("Cannot remove the index file %1").arg(path));
        return {};
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return makeError(Error::Io,
            QStringLiteral("Cannot write the index file %1: %2").arg(path, file.errorString()));
    QByteArray out("# Quillbase indexes: name<TAB>fields joined by ;\n");
    for (const EngineIndexDef &d : defs)
        out += d.name.toUtf8() + '\t' + d.fields.join(u';').toUtf8() + '\n';
    file.write(out);
    if (!file.commit())
        return makeError(Error::Io,
            QStringLiteral("Cannot write the index file %1: %2").arg(path, file.errorString()));
    return {};
}

} // namespace qb
