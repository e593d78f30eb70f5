#include "app/AppShell.h"

#include "platform/widgets/ResourceLookup.h"

#include <QGuiApplication>
#include <QScreen>

#include <optional>

namespace {

qb::DesktopShellBackend &desktopBackend()
{
    static qb::DesktopShellBackend backend;
    return backend;
}

qb::ShellBackend *g_backend = nullptr;
std::optional<QCursor> g_hand;

} // namespace

qb::Shell &appShell()
{
    static qb::Shell desktopShell(desktopBackend());
    static std::unique_ptr<qb::Shell> testShell;
    static qb::ShellBackend *testBackend = nullptr;
    if (!g_backend)
        return desktopShell;
    if (testBackend != g_backend) {
        const QString mail = desktopShell.mailProgram();
        testShell = std::make_unique<qb::Shell>(*g_backend);
        testShell->setMailProgram(mail);
        testBackend = g_backend;
    }
    return *testShell;
}

void setAppShellBackend(qb::ShellBackend *backend)
{
    g_backend = backend;
}

qb::ShellResult RunProgram(
    const QString &program, const QString &parameters, const QString &workingFolder)
{
    return appShell().RunProgram(program, parameters, workingFolder, qb::ShowState::Show);
}

void registerHandCursor()
{
    const qreal ratio = QGuiApplication::primaryScreen()
        ? QGuiApplication::primaryScreen()->devicePixelRatio()
        : 1.0;
    g_hand = qb::loadResourceCursor(QStringLiteral("HAND"), ratio);
}

QCursor handCursor()
{
    if (!g_hand)
        registerHandCursor();
    return g_hand ? *g_hand : QCursor(Qt::PointingHandCursor);
}
