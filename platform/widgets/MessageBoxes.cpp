/*
 * Shows the program's message boxes and turns exceptions from handlers into error boxes. Callers
 * reach the boxes through messageBoxes(), which gives the replacement when one is set and the
 * QMessageBox ones otherwise. Both the boxes in use and the modal runner are globals looked up at
 * each call, so a change takes effect from the next one.
 */
#include "platform/widgets/MessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace qb {
namespace {

// Texts are shown as plain text: messages quote file names and servers' words, which
// must never be taken for markup.
void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // The box can live on the stack because runModal() returns only when the dialog is done with.
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    runModal(&box);
}

class QtMessageBoxes final : public MessageBoxes
{
public:
    void showMessage(QWidget *parent, const QString &text) override
    {
        showBox(parent, QMessageBox::Information, applicationTitle(), text);
    }
    void showMessageWithDetails(
        QWidget *parent, const QString &text, const QString &details) override
    {
        QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text,
            QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDetailedText(details); // a plain, scrollable text area
        box.exec();
    }
    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        showBox(parent, QMessageBox::Information, title, text);
    }
    void showError(QWidget *parent, const QString &text) override
    {
        showBox(parent, QMessageBox::Critical, applicationTitle(), text);
    }
    void beep() override { QApplication::beep(); }
};

// Not owned: whoever sets it keeps the object alive until another or null is set.
MessageBoxes *g_current = nullptr;
QString g_applicationTitle;
std::function<int(QDialog *)> g_modalRunner;

} // namespace

QString applicationTitle()
{
    // Until a title is set, or after an empty one, the application name stands in.
    return g_applicationTitle.isEmpty() ? QCoreApplication::applicationName() : g_applicationTitle;
}

void setApplicationTitle(const QString &title)
{
    g_applicationTitle = title;
}

MessageBoxes &messageBoxes()
{
    static QtMessageBoxes qtBoxes;
    return g_current ? *g_current : qtBoxes;
}

void setMessageBoxes(MessageBoxes *boxes)
{
    g_current = boxes;
}

int runModal(QDialog *dialog)
{
    // An empty std::function tests false, which selects the dialog's own loop.
    return g_modalRunner ? g_modalRunner(dialog) : dialog->exec();
}

void setModalRunner(std::function<int(QDialog *)> runner)
{
    g_modalRunner = std::move(runner);
}

QString errorText(const std::exception &e)
{
    // The bytes of what() are read as UTF-8, so messages must be thrown in that encoding to show
    // correctly.
    return QString::fromUtf8(e.what());
}

void runGuarded(QWidget *parent, const std::function<void()> &handler)
{
    try {
        // A throw skips the rest of the handler, but nothing it changed before that is undone.
        handler();
    } catch (const std::exception &e) {
        messageBoxes().showError(parent, errorText(e));
    }
}

} // namespace qb
