#include "tests/app/EveryWindow.h"

#include "app/MainWindow.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/MessageBoxes.h"
#include "tools/FormFind.h"

#include <QAction>
#include <QDialog>
#include <QTabWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

bool shownOnScreen(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
    return QTest::qWaitForWindowExposed(w, 10000);
}

} // namespace

void visitEveryWindow(const std::function<void(QWidget *, const QString &)> &visit)
{
    if (!shownOnScreen(Form1))
        QFAIL("the main window did not come up");
    for (int page = 0; page < Form1->PageControl1->count(); ++page) {
        Form1->PageControl1->setCurrentIndex(page);
        QCoreApplication::processEvents();
        visit(Form1, u"main window, page \""_s + Form1->PageControl1->tabText(page) + u'"');
    }
    Form1->PageControl1->setCurrentIndex(0);

    QStringList opened;
    qb::setModalRunner([&](QDialog *d) {
        const QString name = QString::fromLatin1(d->metaObject()->className());
        opened << name;
        if (shownOnScreen(d))
            visit(d, name);
        else
            qWarning("%s did not come up", qPrintable(name));
        d->hide();
        return int(QDialog::Rejected);
    });
    Form1->Help1->trigger();
    Form1->Update1->trigger();
    Form1->DBGrid1->setCurrentRowSelected(true);
    Form1->Download1->trigger();
    Form1->Filter1->trigger();
    Form1->Sort1->trigger();
    Form1->Checkfile1->trigger();
    qb::setModalRunner({});
    const QStringList expected {u"TAboutBox"_s, u"TForm4"_s, u"TForm8"_s, u"TDBFilterdialog"_s,
        u"TDBSortform"_s, u"TForm3"_s};
    if (opened != expected)
        QFAIL(qPrintable(u"the dialogs opened were "_s + opened.join(u", "_s)));

    Form1->Find1->trigger();
    if (!shownOnScreen(FormFind))
        QFAIL("the find dialog did not come up");
    visit(FormFind, u"TFormFind"_s);
    FormFind->hide();
}
