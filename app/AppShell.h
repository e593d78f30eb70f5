#pragma once

#include "platform/shell/Shell.h"

#include <QCursor>

// The desktop shell of the program: one per run, over the desktop's real backend
// unless a test put another in place.
qb::Shell &appShell();
// Puts a backend in place (tests: a recording one); null restores the desktop's.
void setAppShellBackend(qb::ShellBackend *backend);

// Starts the named program with the parameter text through the desktop shell, in the
// show state that displays its window in its current size and position. The result
// is not checked (a refusal is only reported through the status bar by the callers
// that have one).
qb::ShellResult RunProgram(
    const QString &program, const QString &parameters, const QString &workingFolder);

// The cursor number 5 of the program: the hand cursor from the resource "HAND", which
// every link-like control shows. Registered when the main window is created.
constexpr int crHand = 5;
void registerHandCursor();
QCursor handCursor();
