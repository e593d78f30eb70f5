#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace qb {

// What the desktop does for the program: the few primitive actions every shell request
// comes down to. The real one launches things; the tests put in one that notes them.
class ShellBackend
{
public:
    virtual ~ShellBackend() = default;
    // Opens a URL with the desktop's handler for its scheme (browser, mail, file manager).
    virtual bool openUrl(const QUrl &url) = 0;
    // Starts a program detached, with an argument list (never through a command shell).
    virtual bool startDetached(
        const QString &program, const QStringList &arguments, const QString &workingFolder)
        = 0;
};

// The backend of a running program: QDesktopServices and QProcess.
class DesktopShellBackend final : public ShellBackend
{
public:
    bool openUrl(const QUrl &url) override;
    bool startDetached(const QString &program, const QStringList &arguments,
        const QString &workingFolder) override;
};

// How a started program's window is to be shown, with the values of the original
// desktop's show commands. The desktop here places its windows itself, so the value is
// accepted and not passed on.
enum class ShowState : int {
    Normal = 1,
    Minimized = 2,
    Maximized = 3,
    Show = 5, // in its current size and position: what every caller passes
};

// The outcome of a shell request. A refused or failed request says why, in words the
// caller can put in the status bar.
struct ShellResult
{
    bool ok = true;
    QString reason;

    static ShellResult done() { return {}; }
    static ShellResult refused(QString why) { return {false, std::move(why)}; }
};

// The desktop shell as the program uses it. Every text it gets may come from the
// catalog, which is outside input, so each request is checked before anything starts:
//   - only http, https and ftp addresses open in the browser;
//   - a mail address becomes a mailto: URL with the whole address percent-encoded, so
//     that "?", "&" or a line break in it can never add headers or a body;
//   - a folder window opens only on an existing folder, never on a file, so nothing
//     downloaded is ever run by it;
//   - programs start with an argument list, never through a command shell.
// Not owned: the backend must outlive the Shell. GUI thread only.
class Shell
{
public:
    explicit Shell(ShellBackend &backend)
        : m_backend(backend)
    { }

    // A mail program named in the settings: when set, mail links start it with the
    // mailto: URL as its one argument; when empty, the desktop's mail handler opens it.
    void setMailProgram(const QString &program) { m_mailProgram = program.trimmed(); }
    QString mailProgram() const { return m_mailProgram; }

    // Opens a web address in the browser. An address without a scheme that begins with
    // "www." is taken as http; anything else without http, https or ftp is refused.
    ShellResult openWebAddress(const QString &address);
    // Opens a new mail message to the address (a "mailto:" in front of it is dropped).
    ShellResult openMail(const QString &address);
    // Opens a window of the desktop's file manager on a local folder.
    ShellResult openFolder(const QString &folder);
    // The same for a folder given by the bytes of its path as the file system holds them,
    // so that a folder whose name is not UTF-8 opens as itself; the URL carries those
    // bytes percent-encoded.
    ShellResult openNativeFolder(const QByteArray &folder);
    // Starts a program with one parameter.
    ShellResult startProgram(
        const QString &program, const QString &parameter, const QString &workingFolder = QString());

    // The launcher of the program's links: "netscape" with a "mailto:" parameter opens a
    // mail message, "explorer" with a folder opens the folder window, any other program
    // is started with the parameters as its one argument.
    ShellResult RunProgram(const QString &program, const QString &parameters,
        const QString &workingFolder, ShowState showState);

    // The checked forms, for callers and tests: the URL that openWebAddress and openMail
    // would open, or an invalid QUrl (with the reason in *why) when they would refuse.
    static QUrl webUrlFor(const QString &address, QString *why = nullptr);
    static QUrl mailUrlFor(const QString &address);

private:
    ShellBackend &m_backend;
    QString m_mailProgram;
};

} // namespace qb
