#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class TDataSource;
class TTable;

namespace qb {

// The tie of a data-aware control to a data source. It passes on the source's
// notices and says so too when the source is replaced or destroyed, so a control
// needs only two handlers: one for moves and changes of data, one for everything
// that can change the table or its fields.
//
// The source is not owned. GUI thread only.
class DataLink : public QObject
{
    Q_OBJECT

public:
    explicit DataLink(QObject *parent = nullptr);

    TDataSource *dataSource() const { return m_source; }
    void setDataSource(TDataSource *source);

    // The source's table, or none.
    TTable *table() const;
    // A table is set and open.
    bool active() const;

    // The index of the table's field of that name (any case), or -1 when there is no
    // open table or no such field.
    int fieldIndex(const QString &name) const;

signals:
    // After each move and each change of data of the table.
    void dataChange();
    // The table opened or closed, another table was set, or the source was replaced
    // or destroyed.
    void stateChange();

private:
    QPointer<TDataSource> m_source;
    QMetaObject::Connection m_dataConnection;
    QMetaObject::Connection m_stateConnection;
    QMetaObject::Connection m_destroyedConnection;
};

} // namespace qb
