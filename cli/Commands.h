#pragma once

#include <QIODevice>
#include <QStringList>

#include <span>

namespace qb::cli {

// Exit codes of qbtable.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1, // the table could not be read; the reason is on the error stream
    ExitUsage = 2, // the command line is wrong; the usage is on the error stream
};

// The streams a command writes to: its output (UTF-8, "\n" line ends) and errors.
struct CommandIo
{
    QIODevice &out;
    QIODevice &err;

    void error(const QString &message) const;
};

// One command of qbtable. A command gets the arguments after its name, checks them
// itself (usage errors return ExitUsage after a line on io.err) and returns an exit
// code. Adding a command is adding a row to the table in Commands.cpp.
struct Command
{
    const char *name;
    const char *arguments; // as shown in the usage, e.g. "TABLE.DB"
    const char *summary;
    int (*run)(const QStringList &arguments, const CommandIo &io);
};

std::span<const Command> commands();

// The usage text: one line per command.
QByteArray usageText();

// Runs qbtable with these arguments (without the program name).
int runQbTable(const QStringList &arguments, QIODevice &out, QIODevice &err);

} // namespace qb::cli
