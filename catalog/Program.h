#pragma once

#include "platform/tables/TTable.h"

#include <QList>
#include <QString>
#include <QStringList>

// Program-wide values, one each, shared by the main window and its dialogs.

// The program's folder with a trailing separator; the catalog lives in ExePath + "DB"
// and the settings in ExePath + "Qb.ini". Set when the main window is created.
extern QString ExePath;
// The FileName texts marked for download, filled by the Download command and read by
// the download dialog. Lives for the whole run.
extern QStringList SelectedFiles;
// The row keys of the same marked rows in Table1, entry for entry, so that two
// marked files of one name are each fetched from their own record. When it does
// not match SelectedFiles entry for entry, the download locates each by its name.
extern QList<TRowKey> SelectedRowKeys;
// The base URL of the download site; callers append relative paths to it directly.
// Set only by the main window's odrediti, right before every transfer.
extern QString SiteBaseURL;

// What the dialogs ask of the main window. The main window implements it; tests
// give their own.
class MainWindowServices
{
public:
    virtual ~MainWindowServices() = default;
    // Sets SiteBaseURL from the site choice of the "Options" page.
    virtual void odrediti() = 0;
    // The text of the download-folder editor of the "Options" page.
    virtual QString downloadFolderText() const = 0;
};

// The main window's services, or null before it exists.
extern MainWindowServices *MainServices;
