// qbtable: the table engine's command-line tool. See Commands.h for the commands.

#include "cli/Commands.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QFile out;
    QFile err;
    if (!out.open(stdout, QIODevice::WriteOnly) || !err.open(stderr, QIODevice::WriteOnly))
        return qb::cli::ExitFailed;
    const int code = qb::cli::runQbTable(app.arguments().mid(1), out, err);
    out.flush();
    err.flush();
    return code;
}
