#include "tools/FlatButton.h"

namespace qb {

QToolButton *makeFlatButton(QWidget *parent, const QString &objectName, const QString &caption,
    const QIcon &picture, const QRect &place)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setIcon(picture);
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(place);
    return button;
}

} // namespace qb
