#pragma once

#include "cli/Commands.h"

namespace qb::cli {

// The commands that go through the table engine (filters, orders, indexes, locate):
// dump with options, count, locate, add-index, drop-index.
int engineDumpCommand(const QStringList &arguments, const CommandIo &io);
int countCommand(const QStringList &arguments, const CommandIo &io);
int locateCommand(const QStringList &arguments, const CommandIo &io);
int addIndexCommand(const QStringList &arguments, const CommandIo &io);
int dropIndexCommand(const QStringList &arguments, const CommandIo &io);

// True when dump was given any of the engine's options.
bool hasEngineOptions(const QStringList &arguments);

} // namespace qb::cli
