#include "catalog/Restriction.h"

#include "catalog/DM1.h"

namespace {

// A quoted filter value, with a quote inside written twice.
QString quoted(const QString &value)
{
    QString v = value;
    v.replace(u'\'', QStringLiteral("''"));
    return u'\'' + v + u'\'';
}

} // namespace

QString directoryExpression(const TDM1 &dm)
{
    return QStringLiteral("StoredInDir =")
        + quoted(dm.Table8->FieldByName(QStringLiteral("ID"))->AsString());
}

QString categoryExpression(const TDM1 &dm)
{
    return QStringLiteral("Category =")
        + quoted(dm.Table7->FieldByName(QStringLiteral("ID"))->AsString());
}

namespace {

// The directory step, shared by both lists: the directory restriction alone, or none
// with the category list disabled when the directory list shows "All".
void restrictToDirectory(TDM1 &dm, RestrictionLists &lists)
{
    if (lists.directoryText() == allText()) {
        lists.setCategoryListEnabled(false);
        dm.Table1->setFiltered(false);
        dm.Table1->setFilter(QString());
        return;
    }
    lists.setCategoryListEnabled(true);
    dm.Table1->setFilter(directoryExpression(dm));
    dm.Table1->setFiltered(true);
}

} // namespace

void RxDBLookupCombo2Change(TDM1 &dm, RestrictionLists &lists)
{
    // The category condition is dropped here; a list that still named a category
    // would say the grid holds only that one.
    lists.clearCategoryChoice();
    restrictToDirectory(dm, lists);
}

void RxDBLookupCombo1Change(TDM1 &dm, RestrictionLists &lists)
{
    if (lists.categoryText() == allText()) {
        dm.Table1->setFiltered(false);
        dm.Table1->setFilter(QString());
        restrictToDirectory(dm, lists);
        return;
    }
    QString prefix;
    if (lists.directoryText() != allText()) {
        restrictToDirectory(dm, lists);
        prefix = dm.Table1->Filter() + QStringLiteral(" AND ");
    }
    dm.Table1->setFilter(prefix + categoryExpression(dm));
    dm.Table1->setFiltered(true);
}
