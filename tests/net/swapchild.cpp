// A helper of tst_swapkill: swaps the catalog in CATALOG_DIR for the table files in
// NEW_DIR with CatalogInstaller, as the update does, and kills itself (SIGKILL, so
// nothing is cleaned up) right after step STEP of the swap. With "rollback" it takes
// the new files out again after installing them, as the update does when the new
// tables do not open.
//
//   qb_swapchild CATALOG_DIR NEW_DIR STEP [commit|rollback]
//
// Exit codes: 0 the swap ran to its end without reaching STEP (the number of steps
// it took is printed), 1 a step failed, 2 usage.

#include "net/CatalogInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString db = args.at(1);
    const QString fresh = args.at(2);
    bool ok = false;
    const int killAt = args.at(3).toInt(&ok);
    const bool rollback = args.size() > 4 && args.at(4) == QStringLiteral("rollback");
    if (!ok)
        return 2;

    qb::net::CatalogInstaller installer(db);
    int steps = 0;
    installer.setStepObserver([&](int step) {
        steps = step;
        if (step == killAt)
            std::raise(SIGKILL);
    });
    if (!installer.prepare())
        return 1;
    const QStringList names = QDir(fresh).entryList(QDir::Files);
    for (const QString &name : names) {
        if (!QFile::copy(
                QDir(fresh).filePath(name), QDir(installer.stagingFolder()).filePath(name)))
            return 1;
    }
    if (!installer.choose(names) || !installer.install())
        return 1;
    if (rollback) {
        if (!installer.rollback())
            return 1;
    } else {
        installer.commit();
    }
    std::printf("%d\n", steps);
    return 0;
}
