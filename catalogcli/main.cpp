// qbcatalog: the archive's catalog from the command line. See CatalogCli.h.

#include "catalogcli/CatalogCli.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qbcatalog"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwick-Mervale"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The progress line is for a person watching: none into a file, a pipe or cron's mail.
    const bool progress = isatty(fileno(stderr)) != 0 && isatty(fileno(stdout)) != 0;
    const int code
        = qb::catalogcli::runQbCatalog(QCoreApplication::arguments().mid(1), out, err, progress);
    out.flush();
    err.flush();
    return code;
}
