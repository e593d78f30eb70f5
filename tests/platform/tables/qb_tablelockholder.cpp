// A second program for the exclusive-use tests: opens a table (shared or exclusive),
// says "open" on stdout and keeps it open until it is killed. Exit code 3 when the
// table cannot be opened, with the engine's message on stderr.
#include "platform/tables/TTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    TTable table;
    const QFileInfo info(args[1]);
    table.setDatabaseName(info.absolutePath());
    table.setTableName(info.fileName());
    table.setExclusive(args[2] == QLatin1String("exclusive"));
    try {
        table.Open();
    } catch (const EDBEngineError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    std::printf("open\n");
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}
