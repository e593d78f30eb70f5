#pragma once

#include <QString>

#include <functional>

class QWidget;

// Opens every window of the running program the way the user does, through the main
// window's commands (the main window once for each of its pages, then the About box,
// the update, download, find, filter, sort and check dialogs), waits until each one is
// on the screen, hands it to `visit` with a name for messages, and closes it again.
// Needs the program started (Form1 and DM1 there) on a catalog, and a modal runner
// free to be replaced; it puts back the default runner when done.
void visitEveryWindow(const std::function<void(QWidget *window, const QString &name)> &visit);
