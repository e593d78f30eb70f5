#pragma once

// The user at the report's dialogs, for the tests: answers the printer dialog as told
// (printing to a PDF file, the way a test can read what was printed) and looks at the
// preview window once it is up, then closes it.

#include "platform/reports/ReportEngine.h"
#include "tests/support/WhenShown.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <functional>

namespace qbtest {

class ScriptedReportDialogs : public qb::ReportDialogs
{
public:
    bool runPrintDialog(QPrintDialog &dialog) override
    {
        ++printDialogs;
        dialog.printer()->setOutputFileName(outputFile);
        if (whileShown)
            whileShown();
        return acceptPrint;
    }

    void runPreview(QPrintPreviewDialog &dialog) override
    {
        ++previews;
        WhenShown answer(dialog, [&] {
            previewWasModal = dialog.isModal() && QApplication::activeModalWidget() == &dialog;
            if (auto *widget = dialog.findChild<QPrintPreviewWidget *>())
                previewPages = widget->pageCount();
            if (whileShown)
                whileShown();
            dialog.reject();
        });
        dialog.exec();
        previewAnswered = answer.ran();
    }

    QString choosePdfFile(QWidget *, const QString &suggested) override
    {
        ++pdfChoices;
        suggestedPdf = suggested;
        return pdfChoice;
    }

    // The answers.
    bool acceptPrint = false;
    QString pdfChoice; // the file chosen to save as PDF; empty: cancelled
    QString outputFile;
    // Runs while a dialog is up: what a test looks at, or does, meanwhile.
    std::function<void()> whileShown;

    // What was shown.
    int printDialogs = 0;
    int previews = 0;
    bool previewAnswered = false;
    bool previewWasModal = false;
    int previewPages = -1;
    int pdfChoices = 0;
    QString suggestedPdf;
};

} // namespace qbtest
