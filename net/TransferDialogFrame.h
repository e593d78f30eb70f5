#pragma once

#include "platform/http/HttpResult.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace qb {
class TGauge;
class THTTP;
class THTTPDocOutput;
} // namespace qb

namespace qb::net {

class TFlatButton;
class TLabel;
class TPanel;
class TransferGauge;

// The frame both transfer dialogs (the catalog update and the file download) are
// built in: a fixed 293 x 191 dialog with the title panel on top, the steps panel
// with its status row ("Status...", the client's state text, the byte count) and
// the byte gauge at its foot, the HTTP client, and the button panel with Start,
// Cancel and Close. The dialog places its own steps in Panel1 between the
// constructor and completeFrame().
//
// The frame connects the buttons and the client's signals to the handlers below
// through qb::connectGuarded, so that a failure a handler raises is shown and never
// crosses the event loop. The dialog implements them; a test may call them. GUI
// thread only.
class TransferDialogFrame : public QDialog
{
    Q_OBJECT

public:
    ~TransferDialogFrame() override;

    TPanel *Panel3 = nullptr; // the title
    TPanel *Panel1 = nullptr; // the steps, the status and the gauge
    TLabel *Label3 = nullptr; // "Status..."
    TLabel *Label4 = nullptr; // the client's state text
    TLabel *Label6 = nullptr; // the byte count
    TPanel *Panel4 = nullptr;
    qb::TGauge *Gauge1 = nullptr;
    qb::THTTP *HTTP1 = nullptr; // a child of the dialog, which may release it first
    TPanel *Panel2 = nullptr; // the buttons
    TFlatButton *Startbt = nullptr;
    TFlatButton *Cancelbt = nullptr;
    TFlatButton *Button6 = nullptr;

    virtual void StartbtClick() = 0;
    virtual void CancelbtClick() = 0;
    virtual void Button6Click() = 0;
    virtual void HTTP1StateChanged(qb::THTTP *Sender, qint16 State) = 0;
    virtual void HTTP1DocOutput(qb::THTTP *Sender, const qb::THTTPDocOutput &DocOutput) = 0;

    // The gauge's maximum and position as the handlers keep them (64-bit).
    const TransferGauge &gauge() const { return *m_gauge; }

protected:
    // Where the two dialogs' frames differ.
    struct Layout
    {
        QString objectName; // "Form4", "Form8"
        QString title; // the window's caption and the title panel's
        int stepsHeight = 0; // Panel1's height
        int statusCaptionLeft = 0; // where "Status..." would start at its natural width
        int statusLeft = 0; // the client's state text
        int byteCountLeft = 0; // where the byte count would start at its natural width
        QString byteCountText; // the byte count before the first transfer
    };

    // Builds the dialog, the title panel and the (still empty) steps panel.
    TransferDialogFrame(QWidget *parent, const Layout &layout);

    // Builds the status row, the gauge, the client and the button panel after the
    // dialog's own steps, connects the handlers, fits the status row to the font
    // and centres the dialog on its screen.
    void completeFrame();

    // The end of a transfer the client reports (before its state 6).
    virtual void onTransferFinished(const qb::HttpResult &result) = 0;

    std::unique_ptr<TransferGauge> m_gauge;

private:
    Layout m_layout;
};

} // namespace qb::net
