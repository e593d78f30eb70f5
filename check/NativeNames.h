#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qb {

// File names as the file system holds them are bytes; most are UTF-8, but a name copied
// from an old disk or archive may not be. The walk carries such names in a QString that
// keeps every byte: valid UTF-8 is decoded, and each byte that is not part of a valid
// sequence becomes one of the characters U+DC80 ... U+DCFF (lone low surrogates, which
// no valid UTF-8 gives), so that nativeName() gets the same bytes back.

// The name's bytes as a QString that keeps every byte.
QString nameFromNative(QByteArrayView bytes);
// The bytes a name from nameFromNative() was made of; any other text is encoded as
// UTF-8 (a lone surrogate of another range as U+FFFD).
QByteArray nativeName(QStringView name);
// The name as the user reads it: a byte that is not UTF-8 shows as "\xHH", a control
// character (a line break in a name) as "\xHH" too, everything else as it is.
QString displayName(QStringView name);

} // namespace qb
