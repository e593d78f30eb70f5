#pragma once

#include "platform/widgets/MessageBoxes.h"
#include "tests/tools/ToolsFixture.h"
#include "tools/DBSortit.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace toolstest {

// A sort component whose dialog's modal loop, for as long as it lives, is a script
// that plays the user (through the program's modal runner).
class ScriptedSort : public TDBSortit
{
public:
    std::function<void(TDBSortform &)> script;
    int shown = 0;

    ScriptedSort()
    {
        qb::setModalRunner([this](QDialog *d) {
            auto *dialog = qobject_cast<TDBSortform *>(d);
            if (!dialog)
                qFatal("the modal dialog is not the sort dialog");
            ++shown;
            dialog->show();
            if (script)
                script(*dialog);
            return dialog->result();
        });
    }
    ~ScriptedSort() override { qb::setModalRunner({}); }
};

// Six files whose sizes, authors and types order them differently from their names.
inline std::vector<FileRow> sortFiles()
{
    return {
        {QStringLiteral("ALPHA.ZIP"), 1, QStringLiteral("Tool"), QDate(1998, 1, 1), 500,
            QStringLiteral("Zoe"), QString()},
        {QStringLiteral("BRAVO.ZIP"), 1, QStringLiteral("Component"), QDate(1998, 1, 2), 100,
            QStringLiteral("Yann"), QString()},
        {QStringLiteral("CHARLIE.ZIP"), 1, QStringLiteral("Tool"), QDate(1998, 1, 3), 300,
            QStringLiteral("Yann"), QString()},
        {QStringLiteral("DELTA.ZIP"), 1, QStringLiteral("Component"), QDate(1998, 1, 4), 600,
            QStringLiteral("Xavier"), QString()},
        {QStringLiteral("ECHO.ZIP"), 1, QStringLiteral("Library"), QDate(1998, 1, 5), 200,
            QStringLiteral("Zoe"), QString()},
        {QStringLiteral("FOXTROT.ZIP"), 1, QStringLiteral("Tool"), QDate(1998, 1, 6), 400,
            QStringLiteral("Xavier"), QString()},
    };
}

// Adds an index to a table on disk, as an earlier run or the catalog left it.
inline void addIndexOnDisk(
    const QString &folder, const QString &table, const QString &name, const QString &fields)
{
    TTable t;
    t.setDatabaseName(folder);
    t.setTableName(table);
    t.setExclusive(true);
    t.Open();
    t.AddIndex(name, fields);
}

// Picks a field in the list and presses Add; "*" in front double-clicks it instead.
inline void addField(TDBSortform &d, QString name)
{
    const bool doubleClick = name.startsWith(u'*');
    if (doubleClick)
        name.remove(0, 1);
    const QList<QListWidgetItem *> found = d.FieldList->findItems(name, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(name));
    const QPoint at = d.FieldList->visualItemRect(found.first()).center();
    if (doubleClick) {
        QTest::mouseClick(d.FieldList->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(d.FieldList->viewport(), Qt::LeftButton, {}, at);
    } else {
        QTest::mouseClick(d.FieldList->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(d.Button2, Qt::LeftButton);
    }
}

} // namespace toolstest
