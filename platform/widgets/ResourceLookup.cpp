#include "platform/widgets/ResourceLookup.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPixmap>

#include <future>
#include <system_error>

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

namespace {
// An icon's pictures as decoded: the 1x one and its @2x variant.
struct IconPictures
{
    QImage normal, large;
};

IconPictures decodeIconPictures(const QString &name)
{
    const QString path = findPictureResource(u":/glyph"_s, name);
    if (path.isEmpty())
        return {};
    const QString large = doubleSizeVariant(path);
    return {QImage(path), large.isEmpty() ? QImage() : QImage(large)};
}

QIcon iconFrom(const IconPictures &pictures)
{
    QIcon icon;
    for (const QImage &picture : {pictures.normal, pictures.large}) {
        if (picture.isNull())
            continue;
        // As QIcon keeps a picture read from a file: at ratio 1, the @2x one as a
        // larger size of the icon.
        QPixmap pixmap = QPixmap::fromImage(picture);
        pixmap.setDevicePixelRatio(1.0);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The icons decoded ahead: those a thread still decodes...
std::future<QHash<QString, IconPictures>> &iconsBeingDecoded()
{
    static std::future<QHash<QString, IconPictures>> icons;
    return icons;
}

// ... and those it has, by name: what the thread has decoded is taken in here, waiting
// for it if it has not done.
QHash<QString, IconPictures> &iconsDecoded()
{
    static QHash<QString, IconPictures> icons;
    if (iconsBeingDecoded().valid())
        icons.insert(iconsBeingDecoded().get());
    return icons;
}
} // namespace

QIcon loadResourceIcon(const QString &name)
{
    QHash<QString, IconPictures> &ahead = iconsDecoded();
    if (const auto it = ahead.find(name); it != ahead.end()) {
        const QIcon icon = iconFrom(*it);
        ahead.erase(it);
        return icon;
    }
    return iconFrom(decodeIconPictures(name));
}

void loadResourceIconsAhead(const QStringList &names)
{
    iconsDecoded(); // keeps what an earlier call has decoded
    try {
        iconsBeingDecoded() = std::async(std::launch::async, [names] {
            QHash<QString, IconPictures> icons;
            for (const QString &name : names)
                icons.insert(name, decodeIconPictures(name));
            return icons;
        });
    } catch (const std::system_error &) {
        // No thread: each icon is decoded when it is asked for.
    }
}

} // namespace qb
