#include "net/DialogParts.h"

#include "catalog/DM1.h"
#include "catalog/Program.h"
#include "platform/widgets/Gauge.h"
#include "platform/widgets/WindowLook.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <climits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace qb::net {

MainWindowServices &mainServices()
{
    if (!MainServices)
        throw std::runtime_error("The main window is not there to choose the download site.");
    return *MainServices;
}

TDM1 &dataModule()
{
    if (!DM1)
        throw std::runtime_error("The catalog's data module is not there.");
    return *DM1;
}

QColor stepBlue()
{
    return QColor(0, 0, 255);
}

QColor stepFuchsia()
{
    return QColor(255, 0, 255);
}

QColor statusRed()
{
    return QColor(255, 0, 0);
}

QFont dialogFont()
{
    return qb::msSansSerif();
}

QFont titleFont()
{
    QFont font(u"Times New Roman"_s);
    font.setPixelSize(24);
    return font;
}

TPanel::TPanel(QWidget *parent, const QRect &geometry, Bevel bevel)
    : QFrame(parent)
    , m_bevel(bevel)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(bevel == Raised ? QFrame::Raised : QFrame::Sunken);
    setLineWidth(1);
    setGeometry(geometry);
}

QString TPanel::Caption() const
{
    return m_caption ? m_caption->text() : QString();
}

void TPanel::setCaption(const QString &caption, const QFont &font)
{
    if (!m_caption) {
        m_caption = new QLabel(this);
        m_caption->setTextFormat(Qt::PlainText);
        m_caption->setAlignment(Qt::AlignCenter);
        m_caption->setGeometry(contentsRect());
        m_caption->lower();
    }
    m_caption->setFont(font);
    m_caption->setText(caption);
}

TLabel::TLabel(QWidget *parent, QPoint position, const QString &caption, const QColor &color,
    Qt::Alignment alignment)
    : QLabel(parent)
    , m_alignment(alignment)
{
    setTextFormat(Qt::PlainText);
    setFont(dialogFont());
    setAlignment(alignment | Qt::AlignTop);
    setFontColor(color);
    setText(caption);
    const int width = fontMetrics().horizontalAdvance(caption);
    setGeometry(position.x(), position.y(), width, fontMetrics().height());
    m_right = position.x() + width;
}

void TLabel::setFixedTextWidth(int width)
{
    m_autoSize = false;
    resize(width, height());
    m_right = x() + width;
}

void TLabel::setMaximumTextWidth(int width)
{
    m_maxWidth = width;
    fit();
}

void TLabel::setAnchorRight(int right)
{
    m_right = right;
    fit();
}

void TLabel::setCaption(const QString &caption)
{
    setText(caption);
    fit();
}

void TLabel::fit()
{
    if (!m_autoSize)
        return;
    int width = fontMetrics().horizontalAdvance(text());
    const bool cut = m_maxWidth >= 0 && width > m_maxWidth;
    if (cut)
        width = m_maxWidth;
    setToolTip(cut ? text() : QString());
    if (m_alignment & Qt::AlignRight)
        setGeometry(m_right - width, y(), width, height());
    else
        resize(width, height());
}

QColor TLabel::fontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TLabel::setFontColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TLabel::paintEvent(QPaintEvent *event)
{
    const int needed = fontMetrics().horizontalAdvance(text());
    if (!m_autoSize || needed <= width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(fontColor());
    painter.drawText(
        rect(), int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, width()));
}

TFlatButton::TFlatButton(
    QWidget *parent, const QRect &geometry, const QString &caption, const QIcon &icon)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::StrongFocus);
    setFont(dialogFont());
    setIcon(icon);
    setIconSize(QSize(16, 16));
    setText(caption);
    setGeometry(geometry);
}

void TFlatButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

namespace {

// The moving bar: its steps and the time between them.
constexpr int BusySteps = 40;
constexpr std::chrono::milliseconds BusyInterval {60};

} // namespace

TransferGauge::TransferGauge(TGauge *gauge)
    : m_gauge(gauge)
{
    show();
}

TransferGauge::~TransferGauge() = default;

bool TransferGauge::busy() const
{
    return m_busyTimer && m_busyTimer->isActive();
}

void TransferGauge::setBusy(bool busy)
{
    if (busy == this->busy())
        return;
    if (busy) {
        if (!m_busyTimer) {
            m_busyTimer = std::make_unique<QTimer>();
            m_busyTimer->setInterval(BusyInterval);
            QObject::connect(m_busyTimer.get(), &QTimer::timeout, m_gauge, [this] { step(); });
        }
        m_busyStep = 0;
        m_busyTimer->start();
        step();
    } else {
        m_busyTimer->stop();
        show();
    }
}

void TransferGauge::step()
{
    m_gauge->setMaxValue(BusySteps);
    m_gauge->setProgress(m_busyStep);
    m_busyStep = (m_busyStep + 1) % (BusySteps + 1);
}

void TransferGauge::setMaximum(qint64 maximum)
{
    m_max = qMax<qint64>(0, maximum);
    m_position = qBound<qint64>(0, m_position, m_max);
    show();
}

void TransferGauge::setPosition(qint64 position)
{
    m_position = qBound<qint64>(0, position, m_max);
    show();
}

void TransferGauge::show()
{
    if (busy())
        return;
    int shift = 0;
    while ((m_max >> shift) > INT_MAX)
        ++shift;
    m_gauge->setMaxValue(int(m_max >> shift));
    m_gauge->setProgress(int(m_position >> shift));
}

void fitStatusRow(QWidget *panel, TLabel *caption, TLabel *status, TLabel *byteCount)
{
    caption->setAnchorRight(qMin(caption->anchorRight(), status->x() - 3));
    byteCount->setAnchorRight(qMin(byteCount->anchorRight(), panel->width() - 5));
}

void layoutStatusRow(QWidget *panel, TLabel *status, TLabel *byteCount)
{
    const int limit = byteCount->text().isEmpty() ? panel->width() - 4 : byteCount->x() - 6;
    status->setMaximumTextWidth(qMax(0, limit - status->x()));
}

QString byteCountText(qint64 transferred, qint64 maximum)
{
    return u"Bytes: %1 of %2"_s.arg(transferred).arg(maximum);
}

QString byteCountText(qint64 transferred)
{
    return u"Bytes: %1"_s.arg(transferred);
}

} // namespace qb::net
