#pragma once

#include <QString>

class TDM1;

// The directory and category lists of the speed bar, as the restriction sees them:
// their shown texts ("All" means no restriction) and the category list's enabling.
class RestrictionLists
{
public:
    virtual ~RestrictionLists() = default;
    virtual QString directoryText() const = 0;
    virtual QString categoryText() const = 0;
    virtual void setCategoryListEnabled(bool enabled) = 0;
    // Clears the category list's choice, so that it shows "All", without raising its
    // change event.
    virtual void clearCategoryChoice() = 0;
};

// The text a list shows when it has no choice.
inline const QString &allText()
{
    static const QString all = QStringLiteral("All");
    return all;
}

// "StoredInDir ='<ID>'" for the current record of the directory list's table.
QString directoryExpression(const TDM1 &dm);
// "Category ='<ID>'" for the current record of the category list's table.
QString categoryExpression(const TDM1 &dm);

// The directory list changed: restrict the files table to the chosen directory, or
// lift the restriction and disable the category list when it shows "All". Either way
// the expression holds no category condition any more, and the category list shows
// "All" to say so.
void RxDBLookupCombo2Change(TDM1 &dm, RestrictionLists &lists);
// The category list changed: restrict to the category within the chosen directory
// (or within all files when the directory list shows "All").
void RxDBLookupCombo1Change(TDM1 &dm, RestrictionLists &lists);
