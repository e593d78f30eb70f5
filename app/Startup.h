#pragma once

#include <QString>
#include <QStringList>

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

// What the choice of the home folder looks at.
struct HomeInputs
{
    QString option; // --home DIR
    QString environment; // QUILLBASE_HOME
    QString programFolder; // the folder of the program file
    QString dataFolder; // the user's data folder: $XDG_DATA_HOME, else (or when it is
                        // relative) ~/.local/share
};

// The folder that holds the catalog (DB) and the settings (Qb.ini), and why it is that one.
struct HomeFolder
{
    enum class Source { Option, Environment, PortableCopy, UserData };
    QString path; // absolute
    Source source = Source::Option;
};

// The inputs of the running process: the given option, QUILLBASE_HOME, the program's
// folder and the user's data folder.
HomeInputs homeInputs(const QString &option);

// The home folder, in this order: --home DIR; QUILLBASE_HOME; the program's folder
// when it already holds DB or Qb.ini (a portable copy); otherwise the folder
// "quillbase" in the user's data folder. Empty texts count as not given. An installed
// program's folder never holds either, so an installed copy never writes beside itself.
HomeFolder chooseHomeFolder(const HomeInputs &inputs);

// Chooses the home folder and makes the user's data folder when it does not exist yet
// (the first start). Returns nothing and sets *error when it cannot be made.
std::optional<HomeFolder> openHomeFolder(const HomeInputs &inputs, QString *error);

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

// main(): the whole program.
int runQuillbase(int argc, char **argv);
