/*
 * Turns requests to open an address, a mail message, a folder or a program into a single call of
 * the backend, openUrl or startDetached. A request runs through its checks in order, and the first
 * that fails returns a refusal whose text has passed through shown(), so nothing has started by
 * then. RunProgram only picks the route by program name; the checks are in the methods it hands
 * over to. The one setting that changes a route is m_mailProgram, read by openMail.
 */
#include "platform/shell/Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

// Longer than any address the catalog holds; a longer text is not an address.
constexpr qsizetype MaxAddressLength = 4096;

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// "netscape", "Netscape.exe" and "/usr/bin/netscape" all name the same program.
bool isProgram(const QString &program, QStringView name)
{
    // The folder goes first, then the ending: "/usr/bin/Netscape.exe" becomes "Netscape.exe", then
    // "Netscape", which equals "netscape" without regard to case.
    QString base = QFileInfo(program.trimmed()).fileName();
    if (base.endsWith(u".exe", Qt::CaseInsensitive))
        base.chop(4);
    return base.compare(name, Qt::CaseInsensitive) == 0;
}

// Makes outside text fit for a one-line message: a text of 100 characters comes out as its first
// 80 and an ellipsis, with line breaks and other control characters as blanks.
QString shown(const QString &text)
{
    constexpr qsizetype MaxShown = 80;
    QString s = text.left(MaxShown);
    for (QChar &c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    }
    return text.size() > MaxShown ? s + u"…"_s : s;
}

} // namespace

bool DesktopShellBackend::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool DesktopShellBackend::startDetached(
    const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    return QProcess::startDetached(program, arguments, workingFolder);
}

QUrl Shell::webUrlFor(const QString &address, QString *why)
{
    // Returns an invalid QUrl, which is what openWebAddress tests for. On success *why is left as
    // it was.
    auto refuse = [why](QString reason) {
        if (why)
            *why = std::move(reason);
        return QUrl();
    };
    QString text = address.trimmed();
    if (text.isEmpty())
        return refuse(u"There is no web address to open."_s);
    if (text.size() > MaxAddressLength)
        return refuse(u"Not opened: the web address is too long."_s);
    // Runs after trimming, so a line break at the end of an address does no harm, while one inside
    // it is refused.
    if (hasControlCharacter(text))
        return refuse(u"Not opened: \"%1\" has control characters in it."_s.arg(shown(text)));
    if (!text.contains(u"://") && text.startsWith(u"www.", Qt::CaseInsensitive))
        text.prepend(u"http://"_s);

    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"ftp")) {
        return refuse(u"Not opened: \"%1\" is not a web address; only http, https and ftp "
                      u"addresses are opened."_s.arg(shown(address.trimmed())));
    }
    // "http:index.html" passes the scheme test but has only a path, so the host is tested
    // separately.
    if (url.host().isEmpty())
        return refuse(u"Not opened: \"%1\" names no site."_s.arg(shown(address.trimmed())));
    return url;
}

QUrl Shell::mailUrlFor(const QString &address)
{
    QString text = address.trimmed();
    // The prefix is 7 characters long. Left in place, its colon would be encoded with the rest and
    // the address would begin with "mailto%3A".
    if (text.startsWith(u"mailto:", Qt::CaseInsensitive))
        text = text.mid(7).trimmed();
    // Everything but the unreserved characters and "@" is encoded, so the address stays
    // the URL's path: "?" cannot start headers, "#" a fragment, a line break a new line.
    const QByteArray encoded = QUrl::toPercentEncoding(text, "@");
    return QUrl::fromEncoded("mailto:" + encoded, QUrl::StrictMode);
}

ShellResult Shell::openWebAddress(const QString &address)
{
    QString why;
    const QUrl url = webUrlFor(address, &why);
    if (!url.isValid())
        return ShellResult::refused(why);
    if (!m_backend.openUrl(url)) {
        return ShellResult::refused(
            u"The desktop could not open %1 in a browser."_s.arg(shown(url.toDisplayString())));
    }
    return ShellResult::done();
}

ShellResult Shell::openMail(const QString &address)
{
    // mailUrlFor sets no limit on length, so it is set here, before encoding, which can make the
    // text several times longer.
    if (address.size() > MaxAddressLength)
        return ShellResult::refused(u"Not opened: the mail address is too long."_s);
    const QUrl url = mailUrlFor(address);
    if (!url.isValid())
        return ShellResult::refused(
            u"Not opened: \"%1\" is not a mail address."_s.arg(shown(address)));
    if (!m_mailProgram.isEmpty()) {
        // FullyEncoded keeps the escapes in the argument; decoded, a "%3F" would reach the mail
        // program as a "?" that starts headers. When this program fails to start, the desktop's
        // handler is not tried instead.
        if (!m_backend.startDetached(m_mailProgram, {url.toString(QUrl::FullyEncoded)}, {}))
            return ShellResult::refused(
                u"The mail program %1 could not be started."_s.arg(shown(m_mailProgram)));
        return ShellResult::done();
    }
    if (!m_backend.openUrl(url))
        return ShellResult::refused(u"The desktop has no mail program to write to %1."_s.arg(
            shown(url.toDisplayString(QUrl::RemoveScheme))));
    return ShellResult::done();
}

ShellResult Shell::openFolder(const QString &folder)
{
    // Trimming serves this test only; the path is used as given, since blanks can be part of a
    // folder's name.
    if (folder.trimmed().isEmpty())
        return ShellResult::refused(u"There is no folder to open."_s);
    const QFileInfo info(folder);
    if (!info.exists())
        return ShellResult::refused(u"The folder %1 does not exist."_s.arg(shown(folder)));
    if (!info.isDir())
        return ShellResult::refused(u"Not opened: %1 is not a folder."_s.arg(shown(folder)));
    // The path is made absolute because a file URL has no current folder to resolve a relative one
    // against.
    const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    if (!m_backend.openUrl(url))
        return ShellResult::refused(
            u"The desktop could not open the folder %1."_s.arg(shown(folder)));
    return ShellResult::done();
}

ShellResult Shell::openNativeFolder(const QByteArray &folder)
{
    // For messages only: a byte that is not UTF-8 shows as the replacement character.
    const QString named = shown(QString::fromUtf8(folder));
    if (folder.trimmed().isEmpty())
        return ShellResult::refused(u"There is no folder to open."_s);
    // An embedded NUL would make the system look at a different path.
    if (folder.contains('\0'))
        return ShellResult::refused(u"Not opened: %1 is not a folder."_s.arg(named));
    struct stat st = {};
    // Asks the system with the bytes themselves; a detour through QString could change a name that
    // is not UTF-8. stat follows symbolic links, so a link to a folder counts as a folder.
    if (::stat(folder.constData(), &st) != 0)
        return ShellResult::refused(u"The folder %1 does not exist."_s.arg(named));
    if (!S_ISDIR(st.st_mode))
        return ShellResult::refused(u"Not opened: %1 is not a folder."_s.arg(named));
    const QByteArray absolute
        = folder.startsWith('/') ? folder : QFile::encodeName(QDir::currentPath()) + '/' + folder;
    const QUrl url
        = QUrl::fromEncoded("file://" + absolute.toPercentEncoding("/"), QUrl::StrictMode);
    if (!url.isValid() || !m_backend.openUrl(url))
        return ShellResult::refused(u"The desktop could not open the folder %1."_s.arg(named));
    return ShellResult::done();
}

ShellResult Shell::startProgram(
    const QString &program, const QString &parameter, const QString &workingFolder)
{
    if (program.trimmed().isEmpty())
        return ShellResult::refused(u"There is no program to start."_s);
    // The braces make a list of one, so a parameter "a b" arrives as a single argument, blank
    // included, and an empty parameter as one empty argument.
    if (!m_backend.startDetached(program, {parameter}, workingFolder))
        return ShellResult::refused(u"The program %1 could not be started."_s.arg(shown(program)));
    return ShellResult::done();
}

ShellResult Shell::RunProgram(const QString &program, const QString &parameters,
    const QString &workingFolder, ShowState showState)
{
    // The desktop here places new windows itself; there is no show state to pass on.
    Q_UNUSED(showState);
    if (isProgram(program, u"netscape")) {
        // Trimmed for the test alone, as openMail trims and drops the prefix itself. Anything else
        // given to "netscape" must pass the checks of webUrlFor. The working folder matters only
        // to startProgram below.
        if (parameters.trimmed().startsWith(u"mailto:", Qt::CaseInsensitive))
            return openMail(parameters);
        return openWebAddress(parameters);
    }
    if (isProgram(program, u"explorer"))
        return openFolder(parameters);
    return startProgram(program, parameters, workingFolder);
}

} // namespace qb
