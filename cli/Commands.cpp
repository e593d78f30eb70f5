#include "cli/Commands.h"

#include "cli/DumpFormat.h"
#include "cli/EngineCommands.h"
#include "platform/tables/PxTable.h"

namespace qb::cli {
namespace {

// Checks that exactly one argument, the table, was given.
bool takeTable(
    const char *command, const QStringList &arguments, const CommandIo &io, QString *table)
{
    if (arguments.size() != 1 || arguments.first().startsWith(u'-')) {
        io.err.write(QByteArray("usage: qbtable ") + command + " TABLE.DB\n");
        return false;
    }
    *table = arguments.first();
    return true;
}

int dumpCommand(const QStringList &arguments, const CommandIo &io)
{
    // With options the records come through the table engine's view.
    if (hasEngineOptions(arguments))
        return engineDumpCommand(arguments, io);
    QString path;
    if (!takeTable("dump", arguments, io, &path))
        return ExitUsage;
    auto table = PxTable::open(path);
    if (!table) {
        io.error(table.error().message);
        return ExitFailed;
    }
    if (auto written = writeDump(**table, io.out); !written) {
        io.error(written.error().message);
        return ExitFailed;
    }
    return ExitOk;
}

int schemaCommand(const QStringList &arguments, const CommandIo &io)
{
    QString path;
    if (!takeTable("schema", arguments, io, &path))
        return ExitUsage;
    // The header is readable even when the data is encrypted, so the schema of an
    // encrypted table can be shown.
    auto info = PxTable::inspect(path);
    if (!info) {
        io.error(info.error().message);
        return ExitFailed;
    }
    const QByteArray text = schemaText(*info);
    if (io.out.write(text) != text.size()) {
        io.error(QStringLiteral("the schema could not be written: %1").arg(io.out.errorString()));
        return ExitFailed;
    }
    return ExitOk;
}

const Command kCommands[] = {
    {"dump", "TABLE.DB [OPTIONS]",
        "print the records, fields separated by tabs; options: --filter EXPR, --case-insensitive, "
        "--no-partial, --index NAME, --index-fields F1;F2, --fields F1,F2",
        dumpCommand},
    {"schema", "TABLE.DB", "print the table's fields, header facts and secondary indexes",
        schemaCommand},
    {"count", "TABLE.DB [OPTIONS]", "print how many records the view shows (options as for dump)",
        countCommand},
    {"locate", "TABLE.DB [OPTIONS] FIELD VALUE",
        "print the number of the first record whose field equals the value, ignoring case "
        "(exit 1 when there is none)",
        locateCommand},
    {"add-index", "TABLE.DB NAME FIELDS", "add an index over FIELDS (joined by ;)",
        addIndexCommand},
    {"drop-index", "TABLE.DB NAME", "delete an index the engine added", dropIndexCommand},
};

} // namespace

void CommandIo::error(const QString &message) const
{
    err.write(QStringLiteral("qbtable: %1\n").arg(message).toUtf8());
}

std::span<const Command> commands()
{
    return kCommands;
}

QByteArray usageText()
{
    QByteArray text = "usage: qbtable COMMAND ARGUMENTS\ncommands:\n";
    for (const Command &c : commands()) {
        const QByteArray call = QByteArray(c.name) + ' ' + c.arguments;
        text += "  " + call.leftJustified(20, ' ') + ' ' + c.summary + '\n';
    }
    return text;
}

int runQbTable(const QStringList &arguments, QIODevice &out, QIODevice &err)
{
    const CommandIo io {out, err};
    if (arguments.isEmpty()) {
        err.write(usageText());
        return ExitUsage;
    }
    const QString &name = arguments.first();
    if (name == u"--help" || name == u"-h" || name == u"help") {
        out.write(usageText());
        return ExitOk;
    }
    for (const Command &c : commands()) {
        if (name == QLatin1StringView(c.name))
            return c.run(arguments.mid(1), io);
    }
    io.error(QStringLiteral("unknown command \"%1\"").arg(name));
    err.write(usageText());
    return ExitUsage;
}

} // namespace qb::cli
