#pragma once

#include <QIcon>
#include <QRect>
#include <QString>
#include <QToolButton>

namespace qb {

// A flat button with a picture and a caption, as the record tools' dialogs use them:
// raised only under the mouse, never taking the keyboard focus (its caption's "&"
// letter presses it), placed at the given position. The parent owns it.
QToolButton *makeFlatButton(QWidget *parent, const QString &objectName, const QString &caption,
    const QIcon &picture, const QRect &place);

} // namespace qb
