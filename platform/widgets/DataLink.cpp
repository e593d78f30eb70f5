#include "platform/widgets/DataLink.h"

#include "platform/tables/TTable.h"

namespace qb {

DataLink::DataLink(QObject *parent)
    : QObject(parent)
{ }

void DataLink::setDataSource(TDataSource *source)
{
    if (source == m_source)
        return;
    disconnect(m_dataConnection);
    disconnect(m_stateConnection);
    disconnect(m_destroyedConnection);
    m_source = source;
    if (source) {
        m_dataConnection = connect(source, &TDataSource::dataChange, this, &DataLink::dataChange);
        m_stateConnection
            = connect(source, &TDataSource::stateChange, this, &DataLink::stateChange);
        // QPointer is already cleared when destroyed() arrives, so the control sees
        // no source from then on.
        m_destroyedConnection = connect(source, &QObject::destroyed, this, &DataLink::stateChange);
    }
    emit stateChange();
}

TTable *DataLink::table() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

bool DataLink::active() const
{
    const TTable *t = table();
    return t && t->Active();
}

int DataLink::fieldIndex(const QString &name) const
{
    const TTable *t = table();
    if (!t || !t->Active() || name.isEmpty())
        return -1;
    const TField *f = t->FindField(name);
    return f ? f->Index() : -1;
}

} // namespace qb
