#pragma once

#include "platform/widgets/MessageBoxes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qb {

// Records every box and beep instead of showing it.
class RecordingMessageBoxes : public MessageBoxes
{
public:
    struct Shown
    {
        enum Kind { Message, Information, Error, Beep } kind;
        QString title;
        QString text;
        QString details = {}; // the details area of showMessageWithDetails
    };

    void showMessage(QWidget *parent, const QString &text) override;
    void showMessageWithDetails(
        QWidget *parent, const QString &text, const QString &details) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void showError(QWidget *parent, const QString &text) override;
    void beep() override;

    QList<Shown> shown;
    // Called after each box is recorded, e.g. to check what it saw at that moment.
    std::function<void(const Shown &)> onShown;
    // The texts of the boxes of one kind, in order.
    QStringList texts(Shown::Kind kind) const;
};

} // namespace qb
