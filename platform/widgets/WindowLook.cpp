#include "platform/widgets/WindowLook.h"

#include "platform/widgets/FontconfigWarmUp.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <mutex>

using namespace Qt::StringLiterals;

namespace qb {

Qt::WindowFlags fixedDialogFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

void centerOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void installFontStandIns()
{
    // Once: Qt's table of substitutes has no lock of its own, and fonts may be looked
    // up on a thread once it is filled (FontconfigWarmUp).
    static std::once_flag installed;
    std::call_once(installed, [] {
        // "MS Sans Serif" is asked for at its own size by msSansSerif(); a layout that
        // names it at another size still gets a face of its kind, not DejaVu Sans,
        // fontconfig's choice, which is a fifth wider.
        QFont::insertSubstitutions(u"MS Sans Serif"_s, {u"Liberation Sans"_s, u"Arial"_s});
        QFont::insertSubstitutions(u"Arial"_s, {u"Liberation Sans"_s});
        QFont::insertSubstitutions(u"Times New Roman"_s, {u"Liberation Serif"_s});
        QFont::insertSubstitutions(u"Courier New"_s, {u"Liberation Mono"_s});
    });
}

QFont msSansSerif()
{
    static const bool installed = [] {
        installFontStandIns();
        FontconfigWarmUp::await();
        return QFontDatabase::hasFamily(u"MS Sans Serif"_s);
    }();
    QFont font(u"MS Sans Serif"_s);
    font.setPixelSize(installed ? 11 : 10);
    return font;
}

} // namespace qb
