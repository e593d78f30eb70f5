#include "platform/widgets/ResourceLookup.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

// The files of a folder, in name order. The program's own resources (":/...") are
// built into it and do not change while it runs, so each of their folders is listed
// once: a listing costs more than decoding the small picture it is made for, and the
// main window alone looks up ten pictures as it starts.
QStringList folderFiles(const QDir &dir, const QString &folder)
{
    if (!folder.startsWith(u':'))
        return dir.entryList(QDir::Files, QDir::Name);
    static QMutex mutex;
    static QHash<QString, QStringList> listed;
    const QMutexLocker lock(&mutex);
    auto it = listed.constFind(folder);
    if (it == listed.constEnd())
        it = listed.insert(folder, dir.entryList(QDir::Files, QDir::Name));
    return *it;
}

} // namespace

QString findPictureResource(const QString &folder, const QString &name)
{
    if (name.isEmpty())
        return {};
    const QDir dir(folder);
    const QStringList files = folderFiles(dir, folder);
    for (const QString &file : files) {
        const QString base = QFileInfo(file).completeBaseName();
        if (!base.endsWith(u"@2x") && base.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(file);
    }
    return {};
}

QString doubleSizeVariant(const QString &path)
{
    const QFileInfo info(path);
    const QString variant
        = info.path() + u'/' + info.completeBaseName() + u"@2x."_s + info.suffix();
    return QFileInfo::exists(variant) ? variant : QString();
}

std::optional<QCursor> loadResourceCursor(const QString &name, qreal devicePixelRatio)
{
    const QString path = findPictureResource(u":/cursor"_s, name);
    if (path.isEmpty())
        return std::nullopt;
    const QImage normal(path);
    if (normal.isNull())
        return std::nullopt;
    int hotX = -1, hotY = -1;
    const QStringList spot = normal.text(u"HotSpot"_s).split(u',');
    if (spot.size() == 2) {
        bool okX = false, okY = false;
        const int x = spot[0].toInt(&okX), y = spot[1].toInt(&okY);
        if (okX && okY && normal.rect().contains(x, y)) {
            hotX = x;
            hotY = y;
        }
    }
    QImage picture = normal;
    if (devicePixelRatio > 1.0) {
        const QString large = doubleSizeVariant(path);
        const QImage big(large);
        if (!big.isNull() && big.size() == normal.size() * 2) {
            picture = big;
            // The hot spot stays in the 1x picture's pixels: Qt scales it with the pixmap.
            picture.setDevicePixelRatio(2.0);
        }
    }
    return QCursor(QPixmap::fromImage(picture), hotX, hotY);
}

QIcon loadResourceIcon(const QString &name)
{
    const QString path = findPictureResource(u":/glyph"_s, name);
    if (path.isEmpty())
        return {};
    QIcon icon;
    icon.addFile(path);
    const QString large = doubleSizeVariant(path);
    if (!large.isEmpty())
        icon.addFile(large);
    return icon;
}

} // namespace qb
