#include "Program.h"

QString ExePath;
QStringList SelectedFiles;
QString SiteBaseURL;
MainWindowServices *MainServices = nullptr;
