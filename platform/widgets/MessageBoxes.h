#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QDialog;
class QWidget;

namespace qb {

// The message boxes the program shows. Handlers show them through this seam so that
// a test answers them without a user (a recording stand-in of the tests); the program uses the
// QMessageBox one. GUI thread only.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // A plain message box with one OK button, titled with the application's title.
    virtual void showMessage(QWidget *parent, const QString &text) = 0;
    // A plain message box that keeps a long text out of the message: `details` is
    // shown in a scrollable details area of the box, however long it is.
    virtual void showMessageWithDetails(
        QWidget *parent, const QString &text, const QString &details)
        = 0;
    // An information box: the given title, the information icon, one OK button.
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    // The application's standard error box for a failure: its message, the error icon.
    virtual void showError(QWidget *parent, const QString &text) = 0;
    // The default system beep.
    virtual void beep() = 0;
};

// The application's title: the title of its message boxes. It is kept here and not
// as Qt's application display name, which Qt would append to every window's caption.
QString applicationTitle();
void setApplicationTitle(const QString &title);

// The message boxes in use (the QMessageBox ones unless a test set others).
MessageBoxes &messageBoxes();
// Sets the message boxes in use; null puts back the QMessageBox ones.
void setMessageBoxes(MessageBoxes *boxes);

// Shows a dialog modally and returns its result (the QMessageBox ones above go
// through here too). The program runs the dialog's own modal loop; a test puts in a runner that
// drives the dialog and closes it, so no test waits on a window nobody can click.
int runModal(QDialog *dialog);
// Sets the runner; an empty function puts back QDialog::exec().
void setModalRunner(std::function<int(QDialog *)> runner);

// Runs a handler the way the application runs one: a failure it raises ends the
// handler and is shown in the standard error box. Every handler connected to a signal
// goes through here, so no exception ever crosses the event loop.
void runGuarded(QWidget *parent, const std::function<void()> &handler);

// The text of a failure as the error box shows it.
QString errorText(const std::exception &e);

} // namespace qb
