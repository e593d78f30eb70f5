#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh program folder for a test: DB/ with a small demo catalog (or none).
class CatalogHome
{
public:
    explicit CatalogHome(int files = 40);
    static CatalogHome empty();
    // A program folder without the DB folder, as on a first start.
    static CatalogHome withoutDb();

    QString path() const { return m_dir.path(); }
    QString db() const { return m_dir.filePath(QStringLiteral("DB")); }
    QString ini() const { return m_dir.filePath(QStringLiteral("Qb.ini")); }

private:
    struct Empty
    {
        bool makeDb = true;
    };
    explicit CatalogHome(Empty);
    QTemporaryDir m_dir;
};
