#pragma once

#include "platform/base/Result.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace qb {

// An index the engine added to a table: a name and the fields it orders by.
struct EngineIndexDef
{
    QString name;
    QStringList fields;
};

// The engine's own file of added indexes, kept beside the table: FILES.DB has its
// added indexes in FILES.QBI. One line per index, "name<TAB>field;field...", in the
// order they were added. Only definitions live there; the orders themselves are
// built from the table when they are first used.
//
// The file may come with a downloaded catalog, so reading it trusts nothing: lines
// that do not parse, names or fields with control characters, and anything past
// the size and count limits are skipped.
class IndexFile
{
public:
    // The index file that belongs to a table file ("X/FILES.DB" -> "X/FILES.QBI").
    static QString pathFor(const QString &tablePath);

    // The definitions in the file; a missing file holds none.
    static std::vector<EngineIndexDef> read(const QString &path);

    // Why `name` cannot stand in the file as an index or field name (empty, longer
    // than kMaxNameLength, holding a control character such as a TAB or a line
    // break, or a ";"), or nothing when it can. `what` names it in the reason
    // ("index name", "field name"). A name the file cannot hold would split or
    // merge its lines, or be dropped when the file is read again.
    static std::optional<QString> nameProblem(QStringView name, const QString &what);

    // Replaces the file atomically; an empty list removes it.
    static Result<void> write(const QString &path, const std::vector<EngineIndexDef> &defs);

    static constexpr qsizetype kMaxFileSize = 64 * 1024;
    static constexpr int kMaxIndexes = 256;
    static constexpr int kMaxNameLength = 128;
};

} // namespace qb
