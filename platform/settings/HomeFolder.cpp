/*
 * Picks the one folder that the program keeps its data in. homeInputs() gathers the candidates
 * from the running process, chooseHomeFolder() takes the first that applies and creates nothing,
 * and openHomeFolder() adds the one step that writes to the disk.
 */
#include "platform/settings/HomeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

HomeInputs homeInputs(const QString &option)
{
    HomeInputs in;
    in.option = option;
    in.environment = qEnvironmentVariable("QUILLBASE_HOME");
    // Qt needs the application object to exist by now to know this folder.
    in.programFolder = QCoreApplication::applicationDirPath();
    in.dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return in;
}

HomeFolder chooseHomeFolder(const HomeInputs &inputs)
{
    const auto absolute
        = [](const QString &path) { return QDir::cleanPath(QDir(path).absolutePath()); };
    if (!inputs.option.isEmpty())
        return {absolute(inputs.option), HomeFolder::Source::Option};
    if (!inputs.environment.isEmpty())
        return {absolute(inputs.environment), HomeFolder::Source::Environment};
    const QDir program(inputs.programFolder);
    // The test for an empty text comes first because QDir takes an empty path for the current
    // folder, and a DB lying there would pass for a portable copy.
    if (!inputs.programFolder.isEmpty()
        && (program.exists(QStringLiteral("DB")) || program.exists(QStringLiteral("Qb.ini"))))
        return {absolute(inputs.programFolder), HomeFolder::Source::PortableCopy};
    // A relative data folder is void (as the desktop's base directory rules say): it
    // would put the catalog wherever the program happens to be started.
    QString data = inputs.dataFolder;
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::home().filePath(QStringLiteral(".local/share"));
    return {
        absolute(QDir(data).filePath(QStringLiteral("quillbase"))), HomeFolder::Source::UserData};
}

std::optional<HomeFolder> openHomeFolder(const HomeInputs &inputs, QString *error)
{
    const HomeFolder home = chooseHomeFolder(inputs);
    // Only the user data folder is made here; a folder from another source is returned even when
    // it does not exist. mkpath() also succeeds when the folder is already there.
    if (home.source == HomeFolder::Source::UserData && !QDir().mkpath(home.path)) {
        *error = QStringLiteral("Cannot make the data folder %1. Make it writable, or start "
                                "the program with --home DIR to keep the catalog elsewhere.")
                     .arg(QDir::toNativeSeparators(home.path));
        return std::nullopt;
    }
    return home;
}
