#pragma once

#include "platform/settings/HomeFolder.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
// screen, the application's title, the main window and the data module with its
// files table (in this order, each global reference set before its
// creation handler runs), the splash screen hidden and freed. run() then shows the
// main window and runs the message loop; the destructor destroys what was created,
// last first. What the first rows of the file grid do not need waits until the grid
// has painted them (finishStart()).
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

    // The rest of the start: the catalog's other tables (DM1->openOtherTables(), which
    // says which failed), the find dialog, then the work given to afterFirstPaint(). Runs once,
    // queued from the file grid's first paint, so that it is done before the first input the user
    // gives the window; a window that is not painted within a second of start() gets it then. A
    // caller with no paint to wait for may run it at once.
    void finishStart();
    bool startFinished() const { return m_finished; }
    // Work for finishStart(), after the tables, in the order given.
    void afterFirstPaint(std::function<void()> work);

private:
    StartupOptions m_options;
    bool m_started = false;
    bool m_finished = false;
    std::unique_ptr<QObject> m_firstPaint; // watches the grid's first paint
    std::vector<std::function<void()>> m_afterFirstPaint;
};

// main(): the whole program. `started`, when given, is called once the start-up
// sequence has made the main window and the data module, just before the window is
// shown (the start-up benchmark watches the window's first paint from there).
int runQuillbase(int argc, char **argv, const std::function<void()> &started = {});
