// bench_minimal_qt: the peer of bench_startup. The least a Qt Widgets program does to
// show a window with a line of text, as the program's first painted rows are text:
// makes the application, shows one window of the main window's size that draws one
// line in the default font, and reports on stdout once it has painted, then ends.
// With --no-text the window is empty, which leaves out what any program that shows
// text pays on its first paint (the font configuration and the first font).
//
//   bench_minimal_qt [--no-text]
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("painted\n");
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool m_done = false;
};

class TextWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawText(8, 20, QStringLiteral("Quill-Files"));
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool text = !QApplication::arguments().contains(QStringLiteral("--no-text"));
    const std::unique_ptr<QWidget> w
        = text ? std::make_unique<TextWindow>() : std::make_unique<QWidget>();
    w->resize(535, 368);
    PaintWatch watch(w.get());
    w->show();
    return app.exec();
}
