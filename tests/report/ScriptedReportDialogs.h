#pragma once

// The user at the report's dialogs, for the tests: answers the printer dialog as told
// (printing to a PDF file, the way a test can read what was printed) and looks at the
// preview window once it is up, then closes it.

#include "ReportEngine.h"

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

    // The answers.
    bool acceptPrint = false;
    QString outputFile;
    // Runs while a dialog is up: what a test looks at, or does, meanwhile.
    std::function<void()> whileShown;

    // What was shown.
    int printDialogs = 0;
    int previews = 0;
    bool previewAnswered = false;
    bool previewWasModal = false;
    int previewPages = -1;

private:
    // Runs `action` from the event loop that shows `widget`, once it is up: a modal
    // window is answered when it is there, not after a guessed delay.
    class WhenShown : public QObject
    {
    public:
        WhenShown(QWidget &widget, std::function<void()> action)
            : m_widget(widget)
            , m_action(std::move(action))
        {
            widget.installEventFilter(this);
        }
        bool ran() const { return m_ran; }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == &m_widget && event->type() == QEvent::Show && !m_posted) {
                m_posted = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_ran = true;
                        m_action();
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }

    private:
        QWidget &m_widget;
        std::function<void()> m_action;
        bool m_posted = false;
        bool m_ran = false;
    };
};

} // namespace qbtest
