#include "tests/support/RecordingMessageBoxes.h"

namespace qb {

void RecordingMessageBoxes::showMessage(QWidget *, const QString &text)
{
    shown.append({Shown::Message, QString(), text});
    if (onShown)
        onShown(shown.last());
}

void RecordingMessageBoxes::showMessageWithDetails(
    QWidget *, const QString &text, const QString &details)
{
    shown.append({Shown::Message, QString(), text, details});
    if (onShown)
        onShown(shown.last());
}

void RecordingMessageBoxes::information(QWidget *, const QString &title, const QString &text)
{
    shown.append({Shown::Information, title, text});
    if (onShown)
        onShown(shown.last());
}

void RecordingMessageBoxes::showError(QWidget *, const QString &text)
{
    shown.append({Shown::Error, QString(), text});
    if (onShown)
        onShown(shown.last());
}

void RecordingMessageBoxes::beep()
{
    shown.append({Shown::Beep, QString(), QString()});
    if (onShown)
        onShown(shown.last());
}

QStringList RecordingMessageBoxes::texts(Shown::Kind kind) const
{
    QStringList out;
    for (const Shown &s : shown) {
        if (s.kind == kind)
            out << s.text;
    }
    return out;
}

} // namespace qb
