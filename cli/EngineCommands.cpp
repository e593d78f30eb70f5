#include "cli/EngineCommands.h"

#include "cli/DumpFormat.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/TTable.h"

#include <QFileInfo>

#include <memory>

namespace qb::cli {
namespace {

// The view options shared by dump, count and locate.
struct ViewOptions
{
    QString table;
    QString filter;
    bool caseInsensitive = false;
    bool noPartial = false;
    QString index;
    QString indexFields;
    QStringList fields;
    QStringList positional; // what follows the table
};

const char kViewUsage[] = "[--filter EXPR] [--case-insensitive] [--no-partial] [--index NAME] "
                          "[--index-fields F1;F2]";

// Parses "TABLE [options] [positional...]"; false after a usage line on io.err.
bool parseView(const char *command, const char *extra, bool allowFields, const QStringList &args,
    const CommandIo &io, ViewOptions *o)
{
    auto usage = [&] {
        io.err.write(QByteArray("usage: qbtable ") + command + " TABLE.DB " + kViewUsage
            + (allowFields ? " [--fields F1,F2]" : "") + (extra[0] ? " " : "") + extra + '\n');
        return false;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto value = [&](QString *out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        if (a == u"--filter") {
            if (!value(&o->filter))
                return usage();
        } else if (a == u"--case-insensitive") {
            o->caseInsensitive = true;
        } else if (a == u"--no-partial") {
            o->noPartial = true;
        } else if (a == u"--index") {
            if (!value(&o->index))
                return usage();
        } else if (a == u"--index-fields") {
            if (!value(&o->indexFields))
                return usage();
        } else if (a == u"--fields" && allowFields) {
            QString list;
            if (!value(&list))
                return usage();
            o->fields = list.split(u',', Qt::SkipEmptyParts);
        } else if (a.startsWith(u"--")) {
            return usage();
        } else if (o->table.isEmpty()) {
            o->table = a;
        } else {
            o->positional << a;
        }
    }
    if (o->table.isEmpty() || (!o->index.isEmpty() && !o->indexFields.isEmpty()))
        return usage();
    return true;
}

void configure(TTable &t, const QString &path)
{
    const QFileInfo info(path);
    t.setDatabaseName(info.absolutePath());
    t.setTableName(info.fileName());
}

// Opens the table with the view options; raises EDBEngineError.
std::unique_ptr<TTable> openView(const ViewOptions &o)
{
    auto t = std::make_unique<TTable>();
    configure(*t, o.table);
    if (!o.index.isEmpty())
        t->setIndexName(o.index);
    if (!o.indexFields.isEmpty())
        t->setIndexFieldNames(o.indexFields);
    TFilterOptions options;
    if (o.caseInsensitive)
        options |= foCaseInsensitive;
    if (o.noPartial)
        options |= foNoPartialCompare;
    t->setFilterOptions(options);
    t->Open();
    if (!o.filter.isEmpty()) {
        t->setFilter(o.filter);
        t->setFiltered(true);
    }
    return t;
}

int fail(const CommandIo &io, const QString &message)
{
    io.error(message);
    return ExitFailed;
}

} // namespace

bool hasEngineOptions(const QStringList &arguments)
{
    for (const QString &a : arguments) {
        if (a.startsWith(u"--"))
            return true;
    }
    return false;
}

int engineDumpCommand(const QStringList &arguments, const CommandIo &io)
{
    ViewOptions o;
    if (!parseView("dump", "", true, arguments, io, &o) || !o.positional.isEmpty())
        return ExitUsage;
    try {
        std::unique_ptr<TTable> view = openView(o);
        // The records come from the engine's view; their values are printed from the
        // file in the canonical dump format.
        auto file = PxTable::open(o.table);
        if (!file.ok())
            return fail(io, file.error().message);
        std::vector<int> fields;
        if (o.fields.isEmpty()) {
            for (int i = 0; i < int((*file)->fields().size()); ++i)
                fields.push_back(i);
        } else {
            for (const QString &name : o.fields) {
                const int i = (*file)->fieldIndex(name.trimmed());
                if (i < 0)
                    return fail(io, QStringLiteral("Field '%1' not found").arg(name.trimmed()));
                fields.push_back(i);
            }
        }
        QString line;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                line += u'\t';
            appendEscaped(line, (*file)->fields()[size_t(fields[i])].name);
        }
        io.out.write(line.toUtf8() + '\n');
        for (int row = 0; row < view->rowCount(); ++row) {
            const quint32 record = view->rowKeyAt(row);
            line.clear();
            for (size_t i = 0; i < fields.size(); ++i) {
                if (i)
                    line += u'\t';
                if (Result<void> r = appendDumpField(line, **file, record, fields[i]); !r.ok())
                    return fail(io, r.error().message);
            }
            line += u'\n';
            io.out.write(line.toUtf8());
        }
    } catch (const EDBEngineError &e) {
        return fail(io, e.message());
    }
    return ExitOk;
}

int countCommand(const QStringList &arguments, const CommandIo &io)
{
    ViewOptions o;
    if (!parseView("count", "", false, arguments, io, &o) || !o.positional.isEmpty())
        return ExitUsage;
    try {
        std::unique_ptr<TTable> view = openView(o);
        io.out.write(QByteArray::number(view->RecordCount()) + '\n');
    } catch (const EDBEngineError &e) {
        return fail(io, e.message());
    }
    return ExitOk;
}

int locateCommand(const QStringList &arguments, const CommandIo &io)
{
    ViewOptions o;
    if (!parseView("locate", "FIELD VALUE", false, arguments, io, &o))
        return ExitUsage;
    if (o.positional.size() != 2) {
        io.err.write(QByteArray("usage: qbtable locate TABLE.DB ") + kViewUsage + " FIELD VALUE\n");
        return ExitUsage;
    }
    try {
        std::unique_ptr<TTable> view = openView(o);
        // Locate compares ignoring case, as the program's locates do.
        if (!view->Locate(o.positional[0], o.positional[1], loCaseInsensitive))
            return ExitFailed;
        io.out.write(QByteArray::number(view->RecNo()) + '\n');
    } catch (const EDBEngineError &e) {
        return fail(io, e.message());
    }
    return ExitOk;
}

int addIndexCommand(const QStringList &arguments, const CommandIo &io)
{
    if (arguments.size() != 3) {
        io.err.write(
            "usage: qbtable add-index TABLE.DB NAME FIELDS (NAME may be \"\" for one field; "
            "FIELDS joined by ;)\n");
        return ExitUsage;
    }
    try {
        TTable t;
        configure(t, arguments[0]);
        t.setExclusive(true);
        t.Open();
        t.AddIndex(arguments[1], arguments[2]);
    } catch (const EDBEngineError &e) {
        return fail(io, e.message());
    }
    return ExitOk;
}

int dropIndexCommand(const QStringList &arguments, const CommandIo &io)
{
    if (arguments.size() != 2) {
        io.err.write("usage: qbtable drop-index TABLE.DB NAME\n");
        return ExitUsage;
    }
    try {
        TTable t;
        configure(t, arguments[0]);
        t.setExclusive(true);
        t.Open();
        t.DeleteIndex(arguments[1]);
    } catch (const EDBEngineError &e) {
        return fail(io, e.message());
    }
    return ExitOk;
}

} // namespace qb::cli
