#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <future>
#include <utility>

namespace qb {

// The animated-picture control: shows a GIF picture or animation from the program's
// resources (":/gif"), centred in the control and never stretched. On a screen (or into
// a paint device) of device pixel ratio above 1 it shows the picture's @2x variant when
// there is one, so the picture stays sharp.
//
// Animation: Animate starts and stops it; a stopped animation shows the frame it stopped
// on. With Loop on, the animation repeats as often as the file says (its loop count:
// forever, n times, or once when the file gives none); with Loop off it plays once.
// Either way, when it has run its course it stays on its last frame and Animate turns
// off. Every frame is decoded when the picture is loaded (the pictures are small), so
// playing never touches the file.
//
// A clickable picture (setClickable) takes the keyboard focus and raises clicked() on a
// mouse click or on Space or Enter. GUI thread only.
class TGIFImage : public QWidget
{
    Q_OBJECT

public:
    explicit TGIFImage(QWidget *parent = nullptr);

    // Loads the picture of that name from the program's resources, without regard to
    // case, and shows its first frame; a running animation stops. Returns false, leaving
    // the control empty, when there is no such picture or it cannot be decoded.
    bool loadFromResource(const QString &name);
    // Loads a GIF file (and its @2x variant beside it, when there is one).
    bool loadFromFile(const QString &path);
    void clear();
    // Has the resource picture of that name decoded on a thread of its own, for the
    // next control that loads it (which waits for the thread if it has not done): the
    // start has the splash screen's decoded while it goes on. Main thread only, as
    // loading.
    static void decodeAhead(const QString &name);

    bool isEmpty() const { return m_frames.isEmpty(); }
    QString pictureName() const { return m_name; }
    // The picture's size in device-independent pixels.
    QSize pictureSize() const;
    int frameCount() const { return int(m_frames.size()); }
    // How long frame i stays on screen, in milliseconds, as the file says.
    int frameDelay(int i) const;
    // The file's loop count as Qt reports it: -1 forever, 0 no repeat given, n times.
    int fileLoopCount() const { return m_fileLoopCount; }
    int currentFrame() const { return m_current; }
    void setCurrentFrame(int frame);
    // True when the @2x variant was loaded along with the picture.
    // True when the picture has an @2x variant (decoded on first use).
    bool hasDoubleSize() const;
    // The frame as drawn for a device of that pixel ratio.
    QImage frameImage(int frame, qreal devicePixelRatio) const;

    bool Animate() const { return m_animate; }
    void setAnimate(bool animate);
    bool Loop() const { return m_loop; }
    void setLoop(bool loop) { m_loop = loop; }
    // When on, the control takes the picture's size (the check dialog's picture).
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool autoSize);

    bool isClickable() const { return m_clickable; }
    void setClickable(bool clickable);

    QSize sizeHint() const override;

signals:
    void clicked();
    void frameChanged(int frame);
    // The animation ran its course and stopped on its last frame.
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Decoded
    {
        QList<QImage> frames;
        QList<int> delays;
        int loopCount = 0;
    };
    static bool decode(const QString &path, Decoded *out);
    // The resource pictures decoded ahead, by path, until a control takes them; the one
    // a thread still decodes, with its path; and the move of that one to the others.
    static QHash<QString, Decoded> &decodedAhead();
    static std::future<std::pair<QString, Decoded>> &beingDecodedAhead();
    static void takeDecodedAhead();
    void advance();
    void scheduleNext();
    int plannedPlays() const;

    QString m_name;
    QList<QImage> m_frames;
    mutable QList<QImage> m_frames2x;
    QString m_largePath;
    mutable bool m_largeTried = false;
    QList<int> m_delays;
    int m_fileLoopCount = 0;
    int m_current = 0;
    int m_playsDone = 0;
    bool m_animate = false;
    bool m_loop = true;
    bool m_autoSize = false;
    bool m_clickable = false;
    bool m_pressed = false;
    QTimer m_timer;
};

} // namespace qb
