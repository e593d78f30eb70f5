#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QTextStream;

// qbcatalog: the catalog of the archive from the command line, on the libraries of the
// program's dialogs and with the program's home folder, settings and safety rules.
//
//   qbcatalog update   [--site URL] [--force] [--no-wait | --wait SECONDS]
//   qbcatalog find     TEXT [--field F] [--case] [--json]
//   qbcatalog list     [--dir ID] [--category ID] [--filter EXPR] [--new]
//                      [--missing [--to DIR]] [--json]
//   qbcatalog download NAME... [--dir ID] [--to DIR] [--site URL]
//   qbcatalog check    NAME [--root DIR]
//
// Every command takes --home DIR (else QUILLBASE_HOME, a portable copy's folder, the
// user's data folder: the program's own choice). Exit codes: 0 done, 1 failed, 2 the
// command line is wrong.
//
// The catalog lock: the program holds "Qb.lock" in its home folder (a lock file) for
// its whole run. `update` takes the same lock for the time it replaces the catalog, so
// that it never swaps the tables under a running program, and a program started
// meanwhile finds the home folder in use. Without the lock `update` polls for it, up to
// --wait SECONDS in all (default 600), saying once what it waits for; with --no-wait it
// refuses at once. The commands that only read the catalog take no lock: a swap puts
// each table file in place by a rename, so they read the old table or the new one.
//
// An update that was stopped while it replaced the table files (killed, power lost)
// leaves its journal in the catalog folder; every command first finishes or undoes
// such a swap, as the program's start does, so that it reads one whole catalog. It
// does so only with the lock: while another process holds it, the swap is that
// process's own, under way, and is left to it.
//
// `update` asks the site for the catalog only when it changed since the archive that
// was installed last (its validators are kept in the catalog folder, as the update
// dialog keeps them); --force fetches it anyway. `list --new` lists the files that the
// last update added or changed.
namespace qb::catalogcli {

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// What the command line asks for.
struct CliOptions
{
    QString command;
    QStringList arguments; // the positional ones after the command
    QString home;
    QString site;
    QString field;
    QString directory;
    QString category;
    QString filter;
    QString to;
    QString root;
    bool json = false;
    bool force = false;
    bool noWait = false;
    bool caseSensitive = false;
    bool missing = false;
    bool newOnly = false; // list --new
    std::chrono::seconds wait {600};
    bool help = false;
};

// Reads the command line (without the program name). On a usage error returns nothing
// and sets *error.
std::optional<CliOptions> parseCliOptions(const QStringList &arguments, QString *error);
QString cliUsage();

// Runs one command. `progress` asks for a progress line on `err` (a terminal).
int runQbCatalog(const QStringList &arguments, QTextStream &out, QTextStream &err, bool progress);

} // namespace qb::catalogcli
