/*
 * Builds the window the transfer dialogs share, in two steps around the steps a derived dialog
 * adds itself. The constructor makes the title panel and an empty Panel1; the derived constructor
 * fills Panel1 and then calls completeFrame, which adds the status row, gauge, client and buttons
 * and connects them. Until then those pointers are null and gauge() must not be called.
 */
#include "net/TransferDialogFrame.h"

#include "net/DialogParts.h"
#include "platform/http/THTTP.h"
#include "platform/widgets/Gauge.h"
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/WindowLook.h"

#include <QStyle>

using namespace Qt::StringLiterals;

namespace qb::net {

TransferDialogFrame::TransferDialogFrame(QWidget *parent, const Layout &layout)
    : QDialog(parent)
    , m_layout(layout)
{
    setObjectName(layout.objectName);
    setWindowTitle(layout.title);
    setWindowFlags(qb::fixedDialogFlags());
    setFont(dialogFont());
    setFixedSize(293, 191);

    Panel3 = new TPanel(this, QRect(0, 0, 293, 43), TPanel::Raised);
    Panel3->setObjectName(u"Panel3"_s);
    Panel3->setCaption(layout.title, titleFont());

    // Panel1 starts at row 43 and Panel2 at row 148, so a stepsHeight above 105 reaches under the
    // button panel.
    Panel1 = new TPanel(this, QRect(0, 43, 293, layout.stepsHeight), TPanel::Raised);
    Panel1->setObjectName(u"Panel1"_s);
}

// Defined here because the header only declares TransferGauge, and the unique_ptr needs the whole
// type to delete it.
TransferDialogFrame::~TransferDialogFrame() = default;

// To be called once, at the end of the derived constructor: it uses the layout kept in m_layout,
// and a second call would build and connect everything again.
void TransferDialogFrame::completeFrame()
{
    Label3 = new TLabel(
        Panel1, {m_layout.statusCaptionLeft, 76}, u"Status..."_s, Qt::black, Qt::AlignRight);
    Label3->setObjectName(u"Label3"_s);
    Label4 = new TLabel(Panel1, {m_layout.statusLeft, 76}, u"Disconnected"_s, statusRed());
    Label4->setObjectName(u"Label4"_s);
    Label6 = new TLabel(
        Panel1, {m_layout.byteCountLeft, 76}, m_layout.byteCountText, Qt::black, Qt::AlignRight);
    Label6->setObjectName(u"Label6"_s);
    // The gauge's panel is placed from the bottom up, 12 rows high with two rows below it. A
    // stepsHeight of 110 puts it at row 96.
    Panel4 = new TPanel(Panel1, QRect(2, m_layout.stepsHeight - 2 - 12, 289, 12), TPanel::Lowered);
    Panel4->setObjectName(u"Panel4"_s);
    Gauge1 = new qb::TGauge(Panel4);
    Gauge1->setObjectName(u"Gauge1"_s);
    Gauge1->setGeometry(2, 2, 285, 8);
    Gauge1->setShowText(false);
    Gauge1->setBorder(false);
    Gauge1->setForeColor(stepBlue());
    m_gauge = std::make_unique<TransferGauge>(Gauge1);

    HTTP1 = new qb::THTTP(this);
    HTTP1->setObjectName(u"HTTP1"_s);

    // Created after Panel1, so that it lies over Panel1's last pixel row where the
    // steps panel is taller than its place.
    Panel2 = new TPanel(this, QRect(0, 148, 293, 43), TPanel::Raised);
    Panel2->setObjectName(u"Panel2"_s);
    Startbt = new TFlatButton(
        Panel2, QRect(25, 10, 67, 25), u"&Start"_s, style()->standardIcon(QStyle::SP_MediaPlay));
    Startbt->setObjectName(u"Startbt"_s);
    Cancelbt = new TFlatButton(Panel2, QRect(113, 10, 67, 25), u"&Cancel"_s,
        style()->standardIcon(QStyle::SP_DialogCancelButton));
    Cancelbt->setObjectName(u"Cancelbt"_s);
    Cancelbt->setEnabled(false);
    Button6 = new TFlatButton(Panel2, QRect(201, 10, 67, 25), u"C&lose"_s,
        style()->standardIcon(QStyle::SP_DialogCloseButton));
    Button6->setObjectName(u"Button6"_s);

    // The handlers are virtual, so connecting the frame's member functions reaches the derived
    // dialog's versions.
    qb::connectGuarded(Startbt, &QToolButton::clicked, this, &TransferDialogFrame::StartbtClick);
    qb::connectGuarded(Cancelbt, &QToolButton::clicked, this, &TransferDialogFrame::CancelbtClick);
    qb::connectGuarded(Button6, &QToolButton::clicked, this, &TransferDialogFrame::Button6Click);
    qb::connectGuarded(
        HTTP1, &qb::THTTP::transferFinished, this, &TransferDialogFrame::onTransferFinished);
    qb::connectGuarded(
        HTTP1, &qb::THTTP::OnStateChanged, this, &TransferDialogFrame::HTTP1StateChanged);
    qb::connectGuarded(HTTP1, &qb::THTTP::OnDocOutput, this, &TransferDialogFrame::HTTP1DocOutput);

    // Comes after the three labels have their first texts.
    fitStatusRow(Panel1, Label3, Label4, Label6);
    layoutStatusRow(Panel1, Label4, Label6);

    qb::centerOnScreen(this);
}

} // namespace qb::net
