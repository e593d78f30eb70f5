#pragma once

#include "platform/widgets/MessageBoxes.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingMessageBoxes.h"

#include <QString>

namespace qb::net {
class TransferDialogFrame;
}

// What both transfer dialogs' tests share: the names of the test server's fault
// modes and of the recorded message boxes, a data table of the frame's controls
// (name, parent, geometry, text, colour) and the check of one row of it.
namespace qbtest {

using Fault = LoopbackHttpServer::Fault;
using Behaviour = LoopbackHttpServer::Behaviour;
using Shown = qb::RecordingMessageBoxes::Shown;

// Where the two dialogs' frames differ, as the layout gives it.
struct FrameRows
{
    QString form; // the dialog's object name
    QString title; // the title panel's caption
    int stepsHeight; // Panel1's height
    int statusCaptionLeft; // "Status..."
    int statusLeft; // the state text
    int byteCountLeft;
    QString byteCount; // the byte count before the first transfer
};

// Adds the columns name, parent, geometry (width or height -1: as the text needs),
// text and color, and the rows of the frame's controls: the title panel, the steps
// panel, the status row, the gauge and its panel, the button panel and its buttons.
// The dialog's test adds the rows of its own steps.
void addFrameLayoutRows(const FrameRows &frame);

// Checks the control of the current row of that table in the dialog: its parent,
// place and size (a right-aligned label by its right edge, which the status row
// fits to the font), text, colour and font; and the dialog's size and caption and
// the gauge's start.
void checkFrameLayoutRow(const qb::net::TransferDialogFrame &dialog);

} // namespace qbtest
