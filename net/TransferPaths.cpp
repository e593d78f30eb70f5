/*
 * Works out the addresses, folders and file names of transfers and judges names that come from
 * outside. Apart from downloadFolderProblem, which looks at the disk, the functions only work on
 * text. Names are checked by unsafeFileNameReason or unsafeDownloadNameReason and joined by
 * downloadPath; from that target come the paths of the side files. Lengths are measured in encoded
 * bytes, and printable makes control characters visible in texts meant for the user.
 */
#include "net/TransferPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace qb::net {
namespace {

// Covers the control characters below 0x20, DEL and the range 0x80 to 0x9f.
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Counts bytes and not characters, since MaxNameBytes is a limit in bytes: in UTF-8 "é" counts as
// two.
qsizetype nameBytes(const QString &text)
{
    return QFile::encodeName(text).size();
}

// The longest start of `text` that takes at most `budget` bytes in the local
// encoding, cut between characters (never inside a surrogate pair).
QString fitBytes(const QString &text, qsizetype budget)
{
    if (nameBytes(text) <= budget)
        return text;
    QString out;
    qsizetype used = 0;
    // Goes by whole code points. In UTF-8, "aéb" with a budget of 3 gives "aé": 1 + 2 bytes fit,
    // and "b" would be the fourth.
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        const qsizetype size = nameBytes(one);
        if (used + size > budget)
            break;
        out += one;
        used += size;
    }
    return out;
}

// A slash is encoded as well, so the result stays one segment: "a b/c" becomes "a%20b%2Fc".
QString segmentEncoded(const QString &segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

// The decoded form is tested too, because "%2e%2e" means ".." to a server that decodes it.
bool isDotSegment(const QString &segment)
{
    const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    for (const QString &s : {segment, decoded}) {
        if (s == u"."_s || s == u".."_s)
            return true;
    }
    return false;
}

} // namespace

QString catalogUrl(const QString &siteBaseUrl)
{
    return siteBaseUrl + u"off-line/dsp_db.zip"_s;
}

QString catalogFolder(const QString &exePath)
{
    // Appended without a separator, so exePath must already end in one.
    return exePath + u"DB"_s;
}

QString catalogArchivePath(const QString &exePath)
{
    return catalogFolder(exePath) + QDir::separator() + u"dsp_db.zip"_s;
}

// A filled address field is taken as the start of the address, and the directory is then neither
// used nor checked. Otherwise directory "a b/c" and name "x.zip" give the site's base followed by
// "ftp/a%20b/c/x.zip". The base must end in a slash.
Result<QString> fileUrl(const QString &fileUrlField, const QString &siteBaseUrl,
    const QString &directory, const QString &fileName)
{
    const QString name = segmentEncoded(fileName);
    if (!fileUrlField.isEmpty())
        return fileUrlField + name;

    for (const char32_t c : directory.toUcs4()) {
        if (isControl(c))
            return makeError(Error::Format,
                u"the archive directory \"%1\" holds a control character"_s.arg(
                    printable(directory)));
    }
    if (directory.startsWith(u'/'))
        return makeError(
            Error::Format, u"the archive directory \"%1\" begins with \"/\""_s.arg(directory));
    QStringList segments = directory.split(u'/');
    for (QString &segment : segments) {
        // Tested before encoding, which would turn "%2e" into "%252e" and hide it from the test.
        if (isDotSegment(segment))
            return makeError(Error::Format,
                u"the archive directory \"%1\" leaves the site's ftp tree"_s.arg(directory));
        segment = segmentEncoded(segment);
    }
    return siteBaseUrl + u"ftp/"_s + segments.join(u'/') + u"/"_s + name;
}

// Returns a text for the user, or nothing when the folder can be used as a target. The tests go
// from the text to the disk, so the first one that applies names the cause. A link to a folder
// passes, because QFileInfo follows it.
std::optional<QString> downloadFolderProblem(const QString &folderText)
{
    const QString shown = QDir::toNativeSeparators(printable(folderText));
    if (folderText.trimmed().isEmpty())
        return u"No download folder is set. Choose one on the Options page."_s;
    if (QDir::isRelativePath(folderText))
        return u"The download folder \"%1\" is not a full path. Choose a folder on the Options page."_s
            .arg(shown);
    const QFileInfo info(folderText);
    if (!info.exists())
        return u"The download folder \"%1\" does not exist. Create it, or choose another one on the Options page."_s
            .arg(shown);
    if (!info.isDir())
        return u"The download folder \"%1\" is not a folder. Choose a folder on the Options page."_s
            .arg(shown);
    return std::nullopt;
}

QString downloadPath(const QString &folderText, const QString &name)
{
    return folderText + QDir::separator() + name;
}

namespace {

// ".<name><tail>" beside the target, shortened (with a hash of the whole name) when
// that would pass MaxNameBytes.
QString sideFile(const QString &target, const QString &tail)
{
    // Without a slash this is -1, which makes the folder empty and the name the whole target.
    const qsizetype slash = target.lastIndexOf(u'/');
    const QString folder = target.left(slash + 1);
    const QString name = target.mid(slash + 1);
    const QString plain = u'.' + name + tail;
    if (nameBytes(plain) <= MaxNameBytes)
        return folder + plain;
    // Taken over the whole name, so that two long names with the same beginning get different side
    // files. 16 hex digits are the first 8 bytes of the hash.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(name), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
    const QString hashed = u'~' + hash + tail;
    // The start of the name gets what the fixed parts leave. For ".part" these are the leading dot
    // and 1 + 16 + 5 bytes, so MaxNameBytes - 23 remain.
    return folder + u'.' + fitBytes(name, MaxNameBytes - 1 - nameBytes(hashed)) + hashed;
}

} // namespace

// Lies in the target's own folder, which lets replaceFile rename it into place within one file
// system.
QString partialPath(const QString &target)
{
    return sideFile(target, u".part"_s);
}

QString partialMetaPath(const QString &target)
{
    return sideFile(target, u".part.meta"_s);
}

// Makes a name unique by adding its directory: "a.zip" from "x/y" becomes "a (x_y).zip" and, if
// that is taken, "a (x_y 2).zip". The loop ends because `taken` is finite and the number keeps
// growing.
QString distinctName(const QString &name, const QString &directory, const QStringList &taken)
{
    QString stem = name;
    QString extension;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place starts no extension, and an ending of more than 32 bytes is treated as
    // part of the stem.
    if (dot > 0 && nameBytes(name.mid(dot)) <= 32) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    QString tag;
    for (const char32_t c : directory.toUcs4()) {
        if (isControl(c) || c == u'/' || c == u'\\')
            tag += u'_';
        else
            tag += QString::fromUcs4(&c, 1);
    }
    tag = fitBytes(tag, 96);
    for (int n = 1;; ++n) {
        QString label = tag;
        if (n > 1)
            label += (label.isEmpty() ? QString() : u" "_s) + QString::number(n);
        const QString rest = u" ("_s + label + u')' + extension;
        // Only the stem is shortened; the label and the extension stay whole, as they tell the
        // files apart and keep their type.
        const QString candidate = fitBytes(stem, MaxNameBytes - nameBytes(rest)) + rest;
        if (!taken.contains(candidate) && candidate != name)
            return candidate;
    }
}

QString displayUrl(const QString &url)
{
    const QString text = url.trimmed();
    const QUrl parsed(text, QUrl::TolerantMode);
    // Here only the password is removed and the user name stays. Text without a scheme or host
    // goes to the pattern below, which drops both.
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty())
        return printable(parsed.adjusted(QUrl::RemovePassword).toString());
    // Whatever sits between "//" and the "@" of the authority may hold a password.
    static const QRegularExpression userInfo(u"^([^:/?#]*://)[^/?#]*@"_s);
    QString shown = text;
    shown.replace(userInfo, u"\\1"_s);
    return printable(shown);
}

// Gives the first reason against a name, or nothing if none applies. Both kinds of slash are
// refused on every platform; length is not checked.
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

std::optional<QString> unsafeDownloadNameReason(const QString &name)
{
    if (std::optional<QString> reason = unsafeFileNameReason(name))
        return reason;
    if (name.startsWith(u'.'))
        return u"the file name begins with \".\" (a hidden file)"_s;
    return std::nullopt;
}

bool isCatalogTableFile(const QString &name)
{
    // Exactly one dot is allowed: "files.X0A" and "files.yg1" match, "a.b.db" does not.
    static const QRegularExpression pattern(
        u"^[^.]+\\.(DB|MB|PX|VAL|QBI|[XY][0-9A-F]{2}|[XY]G[0-9A-Z]{1,2})$"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

// "files.X0A" and "Files.db" both give "FILES", which brings the files of one table together.
QString tableBaseName(const QString &name)
{
    return name.section(u'.', 0, 0).toUpper();
}

// A tab becomes "\x09". Backslashes already in the text are not doubled, so the result is for
// showing only and cannot be turned back.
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
