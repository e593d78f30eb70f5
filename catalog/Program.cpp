/*
 * Defines the program-wide values, which start out empty or null.
 */
#include "catalog/Program.h"

QString ExePath;
QStringList SelectedFiles;
QList<TRowKey> SelectedRowKeys;
QString SiteBaseURL;
MainWindowServices *MainServices = nullptr;
