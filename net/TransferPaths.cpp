#include "TransferPaths.h"

#include <QDir>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qb::net {
namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

} // namespace

QString catalogUrl(const QString &siteBaseUrl)
{
    return siteBaseUrl + u"off-line/dsp_db.zip"_s;
}

QString catalogFolder(const QString &exePath)
{
    return exePath + u"DB"_s;
}

QString catalogArchivePath(const QString &exePath)
{
    return catalogFolder(exePath) + QDir::separator() + u"dsp_db.zip"_s;
}

QString fileUrl(const QString &fileUrlField, const QString &siteBaseUrl, const QString &directory,
    const QString &fileName)
{
    if (!fileUrlField.isEmpty())
        return fileUrlField + fileName;
    return siteBaseUrl + u"ftp/"_s + directory + u"/"_s + fileName;
}

QString downloadPath(const QString &folderText, const QString &name)
{
    return folderText + QDir::separator() + name;
}

QString partialPath(const QString &target)
{
    const qsizetype slash = target.lastIndexOf(u'/');
    const QString folder = target.left(slash + 1);
    const QString name = target.mid(slash + 1);
    return folder + u'.' + name + u".part"_s;
}

std::optional<QString> unsafeFileNameReason(const QString &name)
{
    if (name.isEmpty())
        return u"the file name is empty"_s;
    if (name == u"."_s || name == u".."_s)
        return u"\"%1\" is not a file name"_s.arg(name);
    if (name.contains(QChar(0)))
        return u"the file name holds a NUL character"_s;
    for (const char32_t c : name.toUcs4()) {
        if (isControl(c))
            return u"the file name holds a control character"_s;
    }
    if (name.contains(u'/') || name.contains(u'\\'))
        return u"the file name holds a path separator"_s;
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
        return u"the file name starts with a drive"_s;
    return std::nullopt;
}

bool isCatalogTableFile(const QString &name)
{
    static const QRegularExpression pattern(
        u"^[^.]+\\.(DB|MB|PX|VAL|QBI|[XY][0-9A-F]{2}|[XY]G[0-9A-Z]{1,2})$"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QString tableBaseName(const QString &name)
{
    return name.section(u'.', 0, 0).toUpper();
}

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c))
            out += u"\\x%1"_s.arg(uint(c), 2, 16, QChar(u'0'));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

} // namespace qb::net
