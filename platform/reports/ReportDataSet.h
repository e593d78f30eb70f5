#pragma once

#include <QString>

namespace qb {

// A sequence of records that a report reads: the master of the detail band, or a data
// set whose fields a band shows. The program adapts its table objects to this; the
// report engine owns none of them.
//
// The engine moves only the detail band's master: first(), then next() until atEnd(),
// once per print, preview or save. Every other data set is read where it stands when
// the engine asks, which is while the master is on the record being printed, so a data
// set that follows the master (a lookup of the record's author, say) shows the right
// record without the engine knowing about the link.
//
// All calls come from the GUI thread, inside one operation of ReportEngine. A data set
// may throw to report a failure: the engine reads every record before it shows a dialog
// or prints a page, so the exception leaves the operation with nothing printed, no dialog
// open and nothing of the engine's held.
class ReportDataSet
{
public:
    virtual ~ReportDataSet() = default;

    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool atEnd() const = 0;

    // The display text of the named field of the current record. What a name that the
    // data set does not have gives (an empty text or an exception) is the data set's
    // choice; at the end of the records the engine asks only for page header and footer
    // fields, and only when there were no records at all.
    virtual QString fieldText(const QString &fieldName) const = 0;
};

} // namespace qb
