#pragma once

#include "platform/settings/HomeFolder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the command line says.
struct StartupOptions
{
    QString home; // the home folder (ExePath): --home DIR, else chosen by chooseHomeFolder()
    QString primarySite; // --primary-site URL
    bool help = false;
};

// Reads the command line (without the program name). On a usage error returns
// nothing and sets *error. The home is left empty unless --home names one.
std::optional<StartupOptions> parseStartupOptions(const QStringList &arguments, QString *error);
QString startupUsage();

// The start-up sequence, split so that tests can run it step by step: the splash
// screen, the application's title, the main window, the find dialog and the data
// module (in this order, each global reference set before its creation handler
// runs), the splash screen hidden and freed. run() then shows the main window and
// runs the message loop; the destructor destroys what was created, last first.
class Program
{
public:
    explicit Program(const StartupOptions &options);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    void start();
    // Shows the main window and runs the message loop until it closes.
    int run();
    // Destroys the data module, the find dialog and the main window, in that order.
    void shutdown();

private:
    StartupOptions m_options;
    bool m_started = false;
};

// main(): the whole program. `started`, when given, is called once the start-up
// sequence has made the main window and the data module, just before the window is
// shown (the start-up benchmark watches the window's first paint from there).
int runQuillbase(int argc, char **argv, const std::function<void()> &started = {});
