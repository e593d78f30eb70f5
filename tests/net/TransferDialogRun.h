#pragma once

#include "net/TransferDialogFrame.h"
#include "tests/support/RecordingMessageBoxes.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QtTest>

namespace qbtest {

// Works a transfer dialog (the catalog update or the download) as a user does: shows
// it, clicks Start, waits until one box more than before has been shown, and clicks
// Close. False, touching nothing, for any other dialog.
inline bool runTransferDialog(
    QDialog *dialog, const qb::RecordingMessageBoxes &boxes, int timeoutMs = 60000)
{
    auto *form = qobject_cast<qb::net::TransferDialogFrame *>(dialog);
    if (!form)
        return false;
    dialog->show();
    const qsizetype before = boxes.shown.size();
    QTest::mouseClick(form->Startbt, Qt::LeftButton);
    QDeadlineTimer deadline(timeoutMs);
    while (boxes.shown.size() == before && !deadline.hasExpired())
        QTest::qWait(10);
    QTest::mouseClick(form->Button6, Qt::LeftButton);
    return true;
}

} // namespace qbtest
