#pragma once

#include <QCursor>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

namespace qb {

// Finds the picture named `name` (without extension or "@2x") in a folder of the
// program's resources, such as ":/gif", without regard to case: "download" finds
// ":/gif/DOWNLOAD.gif". Returns the 1x picture's path, or an empty string.
QString findPictureResource(const QString &folder, const QString &name);

// The @2x variant beside a picture (":/gif/SCAN@2x.gif" for ":/gif/SCAN.gif"), or an
// empty string when there is none.
QString doubleSizeVariant(const QString &path);

// The cursor kept as ":/cursor/<name>.png" (found without regard to case), with the hot
// spot stored in the picture's "HotSpot" text; the @2x picture is used on a screen of
// device pixel ratio above 1. nullopt when there is no such cursor.
std::optional<QCursor> loadResourceCursor(const QString &name, qreal devicePixelRatio);

// The icon kept as ":/glyph/<name>.png" (found without regard to case), with its @2x
// picture as the large size. A null icon when there is none.
QIcon loadResourceIcon(const QString &name);

// Has those icons' pictures decoded on a thread of its own, so that the next
// loadResourceIcon of each of these names takes them ready (waiting for the thread if
// it has not done): the start has the speed bar's decoded while it goes on. Main
// thread only, as loadResourceIcon.
void loadResourceIconsAhead(const QStringList &names);

} // namespace qb
