#include "platform/tables/IndexFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qb {
namespace {

// What the reader skips: a character that splits or ends a line of the file, or one
// that separates the fields.
bool isCleanName(QStringView s)
{
    if (s.isEmpty() || s.size() > IndexFile::kMaxNameLength)
        return false;
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c == QChar(0x7F) || c == u';')
            return false;
    }
    return true;
}

// What a new name may not hold: every control character (C0, DEL, C1) and the
// Unicode line and paragraph separators, which show as line breaks in the program's
// lists and in other editors of the file.
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0)
        || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The name as a message can show it: each control character written as its code.
QString shownName(QStringView name)
{
    QString out;
    for (QChar c : name) {
        if (c == u'\t')
            out += QStringLiteral("<TAB>");
        else if (isControl(c))
            out += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper();
        else
            out += c;
    }
    return out;
}

} // namespace

std::optional<QString> IndexFile::nameProblem(QStringView name, const QString &what)
{
    if (name.isEmpty())
        return QStringLiteral("An index needs a non-empty %1").arg(what);
    if (name.size() > kMaxNameLength)
        return QStringLiteral("The %1 \"%2...\" is longer than %3 characters")
            .arg(what, name.left(32).toString())
            .arg(kMaxNameLength);
    for (QChar c : name) {
        if (isControl(c))
            return QStringLiteral("The %1 \"%2\" holds a control character (a TAB, a line "
                                  "break or another); an index cannot use it")
                .arg(what, shownName(name));
        if (c == u';')
            return QStringLiteral("The %1 \"%2\" holds a \";\", which separates the fields "
                                  "of an index; an index cannot use it")
                .arg(what, name.toString());
    }
    return std::nullopt;
}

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
