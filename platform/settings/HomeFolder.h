#pragma once

#include <QString>

#include <optional>

// The home folder of the program and its tools: the folder that holds the catalog (DB),
// the settings (Qb.ini) and the lock of a running program (Qb.lock). QtCore only, so
// that the command-line tools choose it exactly as the program does.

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
