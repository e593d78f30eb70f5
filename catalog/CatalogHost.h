#pragma once

#include <QString>

class TTable;

// What the data module needs of the main window. The main window exists before the
// data module is created and implements this; tests give a recording host.
class CatalogHost
{
public:
    virtual ~CatalogHost() = default;

    // The program's folder, with a trailing separator.
    virtual QString exePath() const = 0;
    // Hides the splash screen (before a message of the data module appears).
    virtual void hideSplash() = 0;
    // A plain message box with an OK button.
    virtual void showMessage(const QString &text) = 0;
    // The "Update DB" command: the catalog update dialog, shown modally.
    virtual void runUpdateCommand() = 0;
    // Hands the table to the record position gauge and lets the gauge follow it.
    // May raise; the caller ignores every failure.
    virtual void syncPositionGauge(TTable *table) = 0;
    // The "Mirror" radio button of the site choice.
    virtual bool mirrorChecked() const = 0;
    virtual void setMirrorCaption(const QString &caption) = 0;
};
