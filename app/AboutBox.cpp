#include "app/AboutBox.h"

#include "app/AppShell.h"
#include "platform/widgets/DecorativeControls.h"
#include "platform/widgets/GifImage.h"
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/WindowLook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

TAboutBox *AboutBox = nullptr;

namespace {

QLabel *makeLinkLabel(
    QWidget *parent, const QString &name, const QString &text, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

} // namespace

TAboutBox::TAboutBox(const QString &makerPage, const QString &makerEMail, QWidget *parent)
    : QDialog(parent)
    , m_makerPage(makerPage)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Quillbase 1.2"));
    setWindowFlags(qb::fixedDialogFlags());
    setFixedSize(199, 101);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    GIFImage1 = new qb::TGIFImage(this);
    GIFImage1->setObjectName(QStringLiteral("GIFImage1"));
    GIFImage1->setGeometry(0, 0, 87, 101);
    GIFImage1->setLoop(false);
    GIFImage1->setClickable(true);
    GIFImage1->setAccessibleName(QStringLiteral("Quillbase logo: open the maker's web page"));

    Label2 = makeLinkLabel(
        this, QStringLiteral("Label2"), QStringLiteral("Version 2.0"), QColor(0, 0, 255));
    Label2->setGeometry(96, 6, 100, 16);
    Label4 = makeLinkLabel(
        this, QStringLiteral("Label4"), QStringLiteral("TARNWICK"), QColor(255, 0, 0));
    Label4->setGeometry(96, 26, 100, 16);
    Label4->setAccessibleName(QStringLiteral("TARNWICK: open the maker's web page"));
    Label1 = makeLinkLabel(this, QStringLiteral("Label1"), makerEMail, QColor(255, 0, 255));
    Label1->setGeometry(90, 46, 109, 16);
    Label1->setAccessibleName(QStringLiteral("Write to ") + makerEMail);
    QFont small = Label1->font();
    small.setPixelSize(9);
    Label1->setFont(small);
    for (QLabel *l : {Label4, Label1}) {
        l->setFocusPolicy(Qt::StrongFocus);
        l->installEventFilter(this);
    }

    GradButton1 = new qb::TGradButton(QStringLiteral("OK"), this);
    GradButton1->setObjectName(QStringLiteral("GradButton1"));
    GradButton1->setGeometry(110, 70, 75, 25);
    GradButton1->setFaceColor(QColor(255, 0, 0));
    GradButton1->setTextColor(Qt::white);
    GradButton1->setBevel(2);
    GradButton1->setDefault(true);

    // The picture, both links and the button use the hand cursor.
    const QCursor hand = handCursor();
    for (QWidget *w : std::initializer_list<QWidget *> {GIFImage1, Label4, Label1, GradButton1})
        w->setCursor(hand);

    qb::connectGuarded(GIFImage1, &qb::TGIFImage::clicked, this, &TAboutBox::GIFImage1Click);
    connect(GradButton1, &QPushButton::clicked, this, [this] { GradButton1Click(); });
    FormCreate();
}

void TAboutBox::FormCreate()
{
    GIFImage1->loadFromResource(QStringLiteral("logo"));
    GIFImage1->setAnimate(true);
}

void TAboutBox::FormShow()
{
    // A busy cursor left on the screen turns back into the arrow.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    GradButton1->setFocus();
}

void TAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    const bool activated = event->type() == QEvent::MouseButtonRelease
        || (event->type() == QEvent::KeyPress
            && (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space
                || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return
                || static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter));
    if (activated && watched == Label4) {
        qb::runGuarded(this, [this] { Label4Click(); });
        return true;
    }
    if (activated && watched == Label1) {
        qb::runGuarded(this, [this] { Label1Click(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::GIFImage1Click()
{
    appShell().openWebAddress(m_makerPage);
}

void TAboutBox::Label4Click()
{
    appShell().openWebAddress(m_makerPage);
}

void TAboutBox::Label1Click()
{
    RunProgram(QStringLiteral("netscape"), QStringLiteral("mailto:") + Label1->text(), QString());
}

void TAboutBox::GradButton1Click()
{
    accept();
}
