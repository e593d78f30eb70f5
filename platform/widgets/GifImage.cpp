/*
 * Decodes GIF pictures into lists of images and delays, steps through them on a single-shot timer
 * and paints the current frame centred in the widget. A load first collects what a worker thread
 * decoded ahead, takes the entry for its path when there is one, and otherwise decodes on the
 * spot. Each timeout runs advance(), which moves one frame on and has scheduleNext() arm the timer
 * again; an animation ends by not arming it. The larger frames are filled in by hasDoubleSize()
 * when frameImage() is first asked for a pixel ratio above 1.
 */
#include "platform/widgets/GifImage.h"

#include "platform/widgets/GifPicture.h"
#include "platform/widgets/PaintTarget.h"
#include "platform/widgets/ResourceLookup.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <future>
#include <system_error>
#include <utility>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

// More frames than any of the program's animations has; a file with more is not one.
constexpr int MaxFrames = 1000;
// What a frame without a delay of its own stays for, as browsers do.
constexpr int DefaultDelayMs = 100;
constexpr int MinDelayMs = 10;
// Still pictures larger than this go to Qt's reader without being read whole first.
constexpr qint64 MaxStillFileBytes = 16 * 1024 * 1024;

// The picture is asked anew at each call, so a later setClickable() changes the role and the
// actions without a new interface.
class AccessiblePicture : public QAccessibleWidget
{
public:
    explicit AccessiblePicture(TGIFImage *picture)
        : QAccessibleWidget(picture, QAccessible::Graphic)
    { }

    QAccessible::Role role() const override
    {
        return static_cast<const TGIFImage *>(object())->isClickable() ? QAccessible::Link
                                                                       : QAccessible::Graphic;
    }

    QStringList actionNames() const override
    {
        const auto *picture = static_cast<const TGIFImage *>(object());
        return picture->isClickable() ? QStringList {pressAction()} : QStringList();
    }

    void doAction(const QString &name) override
    {
        auto *picture = static_cast<TGIFImage *>(object());
        // Tested again here because the picture may have stopped being clickable since the action
        // names were read.
        if (name == pressAction() && picture->isClickable())
            emit picture->clicked();
    }
};

// Returning null lets Qt go on to its other factories. The static_cast rests on the class name,
// which must be the meta-object's full one, namespace included.
QAccessibleInterface *pictureFactory(const QString &className, QObject *object)
{
    if (className == u"qb::TGIFImage" && object && object->isWidgetType())
        return new AccessiblePicture(static_cast<TGIFImage *>(object));
    return nullptr;
}

} // namespace

TGIFImage::TGIFImage(QWidget *parent)
    : QWidget(parent)
{
    // A function-local static is initialised once, so the first picture installs the factory and
    // later ones do not repeat it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(pictureFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TGIFImage::advance);
}

bool TGIFImage::decode(const QString &path, Decoded *out)
{
    // A still picture (the splash screen's) is read straight from its bytes; anything
    // else by Qt's reader.
    if (QFile file(path); file.open(QIODevice::ReadOnly)) {
        StillGif still;
        // The size is tested first, so a larger file is not read into memory here. A rejected file
        // leaves the result untouched, and the reader below opens it afresh by its path.
        if (file.size() <= MaxStillFileBytes && readStillGif(file.readAll(), &still)) {
            out->frames.append(std::move(still.image));
            out->delays.append(still.delayMs);
            out->loopCount = 0; // no loop extension: Qt's reader reports 0
            return true;
        }
    }
    QImageReader reader(path, "gif");
    QImage frame;
    // The delay is asked for after each read, while it still belongs to the frame just read. If a
    // later frame fails, the frames before it are kept; only a file that yields none counts as a
    // failure.
    while (out->frames.size() < MaxFrames && reader.read(&frame)) {
        out->frames.append(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        out->delays.append(reader.nextImageDelay());
    }
    out->loopCount = reader.loopCount();
    return !out->frames.isEmpty();
}

QHash<QString, TGIFImage::Decoded> &TGIFImage::decodedAhead()
{
    static QHash<QString, Decoded> pictures;
    return pictures;
}

std::future<std::pair<QString, TGIFImage::Decoded>> &TGIFImage::beingDecodedAhead()
{
    // Kept in a static because a future from std::async waits in its destructor for the task: held
    // locally, it would make decodeAhead() block.
    static std::future<std::pair<QString, Decoded>> picture;
    return picture;
}

void TGIFImage::takeDecodedAhead()
{
    // get() leaves the future invalid, so a result is collected once and further calls return
    // here.
    if (!beingDecodedAhead().valid())
        return;
    auto [path, picture] = beingDecodedAhead().get();
    // A failed decode arrives without frames and is dropped; a later load then tries the file
    // itself.
    if (!picture.frames.isEmpty())
        decodedAhead().insert(path, std::move(picture));
}

void TGIFImage::decodeAhead(const QString &name)
{
    // One picture is decoded at a time: an earlier one is waited for and stored before its future
    // is overwritten.
    takeDecodedAhead();
    try {
        // The name is captured by value because the task outlives this call. The path goes back
        // with the picture as the key under which loadFromFile() finds it.
        beingDecodedAhead() = std::async(std::launch::async, [name] {
            const QString path = findPictureResource(u":/gif"_s, name);
            Decoded picture;
            if (path.isEmpty() || !decode(path, &picture))
                picture = {};
            return std::pair(path, std::move(picture));
        });
    } catch (const std::system_error &) {
        // No thread: the picture is decoded when a control loads it.
    }
}

bool TGIFImage::loadFromResource(const QString &name)
{
    const QString path = findPictureResource(u":/gif"_s, name);
    if (path.isEmpty()) {
        clear();
        return false;
    }
    return loadFromFile(path);
}

bool TGIFImage::loadFromFile(const QString &path)
{
    // Emptying first means that a failed load leaves no old picture behind and that a new one
    // starts at frame 0 with no plays counted.
    clear();
    Decoded normal;
    takeDecodedAhead();
    if (const auto ahead = decodedAhead().find(path); ahead != decodedAhead().end()) {
        // The entry is moved out and erased, so it serves one load; a second control showing the
        // same picture decodes it again.
        normal = std::move(*ahead);
        decodedAhead().erase(ahead);
    } else if (!decode(path, &normal)) {
        return false;
    }
    m_name = QFileInfo(path).completeBaseName();
    m_frames = normal.frames;
    m_delays = normal.delays;
    m_fileLoopCount = normal.loopCount;

    // The @2x variant is decoded when a screen of higher pixel ratio first asks for it,
    // so that start-up on an ordinary screen does not pay for it.
    m_largePath = doubleSizeVariant(path);
    m_largeTried = false;
    if (accessibleName().isEmpty())
        setAccessibleName(m_name);
    if (m_autoSize)
        resize(pictureSize());
    updateGeometry();
    update();
    return true;
}

void TGIFImage::clear()
{
    m_timer.stop();
    m_animate = false;
    m_name.clear();
    m_frames.clear();
    m_frames2x.clear();
    m_largePath.clear();
    m_largeTried = false;
    m_delays.clear();
    m_fileLoopCount = 0;
    m_current = 0;
    m_playsDone = 0;
    update();
}

QSize TGIFImage::pictureSize() const
{
    return m_frames.isEmpty() ? QSize() : m_frames.first().size();
}

int TGIFImage::frameDelay(int i) const
{
    return (i >= 0 && i < m_delays.size()) ? m_delays[i] : 0;
}

void TGIFImage::setCurrentFrame(int frame)
{
    if (frame < 0 || frame >= frameCount() || frame == m_current)
        return;
    m_current = frame;
    update();
    emit frameChanged(frame);
}

QImage TGIFImage::frameImage(int frame, qreal devicePixelRatio) const
{
    if (frame < 0 || frame >= frameCount())
        return {};
    if (devicePixelRatio > 1.0 && hasDoubleSize())
        return m_frames2x[frame];
    return m_frames[frame];
}

bool TGIFImage::hasDoubleSize() const
{
    // The flag is set before the attempt, so a missing or unsuitable variant is tried once per
    // load and not at every paint.
    if (!m_largeTried) {
        m_largeTried = true;
        // Used only when it is the same animation at twice the size.
        Decoded big;
        if (!m_largePath.isEmpty() && decode(m_largePath, &big)
            && big.frames.size() == m_frames.size()) {
            bool sizesMatch = true;
            // One frame of another size rejects the whole variant: a 32x20 frame needs a 64x40
            // partner.
            for (qsizetype i = 0; i < big.frames.size(); ++i)
                sizesMatch = sizesMatch && big.frames[i].size() == m_frames[i].size() * 2;
            if (sizesMatch) {
                // With ratio 2 a 64x40 image counts as 32x20 when laid out and drawn, the same
                // space as the ordinary frame.
                for (QImage &f : big.frames)
                    f.setDevicePixelRatio(2.0);
                m_frames2x = big.frames;
            }
        }
    }
    return !m_frames2x.isEmpty();
}

// A negative result means no limit, which callers test for before comparing. With looping on, a
// file count of 0 gives 1 play and a count of 3 gives 3.
int TGIFImage::plannedPlays() const
{
    if (!m_loop)
        return 1;
    if (m_fileLoopCount < 0)
        return -1; // forever
    return std::max(1, m_fileLoopCount);
}

void TGIFImage::setAnimate(bool animate)
{
    if (animate == m_animate)
        return;
    m_animate = animate;
    if (!animate) {
        m_timer.stop();
        return;
    }
    const int plays = plannedPlays();
    // A picture stopped midway does not come here: it resumes from its current frame with its
    // finished plays still counted.
    if (plays >= 0 && m_playsDone >= plays) {
        // It ran its course before: start it again from the beginning.
        m_playsDone = 0;
        setCurrentFrame(0);
    }
    scheduleNext();
}

void TGIFImage::scheduleNext()
{
    if (!m_animate || frameCount() < 2)
        return;
    int delay = frameDelay(m_current);
    if (delay <= 0)
        delay = DefaultDelayMs;
    // A delay of 0 has become 100 by now, one of 5 is raised to 10, and one of 40 stays.
    m_timer.start(std::max(delay, MinDelayMs));
}

// Runs when the current frame's time is up. Three frames with 2 plays show 0, 1, 2, 0, 1, 2; the
// next timeout counts the second play and ends there, so the last frame also gets its full delay.
void TGIFImage::advance()
{
    if (!m_animate)
        return;
    int next = m_current + 1;
    if (next >= frameCount()) {
        ++m_playsDone;
        const int plays = plannedPlays();
        if (plays >= 0 && m_playsDone >= plays) {
            // Cleared before the signal, so that a slot of finished() can call setAnimate(true)
            // and start over.
            m_animate = false;
            emit finished();
            return;
        }
        next = 0;
    }
    m_current = next;
    update();
    // Emitted before the timer is armed: if a slot stops the animation, scheduleNext() sees it and
    // does nothing.
    emit frameChanged(next);
    scheduleNext();
}

void TGIFImage::setAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    if (autoSize && !isEmpty())
        resize(pictureSize());
    updateGeometry();
}

void TGIFImage::setClickable(bool clickable)
{
    m_clickable = clickable;
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
}

QSize TGIFImage::sizeHint() const
{
    return isEmpty() ? QSize(16, 16) : pictureSize();
}

void TGIFImage::paintEvent(QPaintEvent *)
{
    if (isEmpty())
        return;
    QPainter p(this);
    const QImage image = frameImage(m_current, paintTargetPixelRatio(p));
    // The size in device-independent pixels is what the widget's coordinates use; the raw size
    // would put a double-size image off centre.
    const QSize size = image.deviceIndependentSize().toSize();
    // Centred on whole pixels, so that the picture's pixels meet the screen's.
    const QPoint at((width() - size.width()) / 2, (height() - size.height()) / 2);
    p.drawImage(at, image);
    if (m_clickable && hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // A one-pixel outline covers one pixel more than the rectangle's width and height, so both
        // are cut by 1 to keep the right and bottom edges visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TGIFImage::mousePressEvent(QMouseEvent *event)
{
    if (m_clickable && event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TGIFImage::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs both press and release here. Releasing outside the control cancels it, though
    // the event is still consumed.
    if (m_clickable && m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TGIFImage::keyPressEvent(QKeyEvent *event)
{
    if (m_clickable
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter)) {
        emit clicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace qb
