#include "tests/app/CatalogHome.h"

#include "sample/SampleCatalog.h"

#include <QDir>
#include <QtTest>

CatalogHome::CatalogHome(int files)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("DB"));
    qb::sample::SampleOptions options;
    options.files = files;
    const auto written = qb::sample::writeSampleCatalog(db(), options);
    if (!written.ok())
        qFatal("cannot write the fixture catalog: %s", qPrintable(written.error().message));
}

CatalogHome::CatalogHome(Empty how)
{
    if (how.makeDb)
        QDir(m_dir.path()).mkpath(QStringLiteral("DB"));
}

CatalogHome CatalogHome::empty()
{
    return CatalogHome(Empty {});
}

CatalogHome CatalogHome::withoutDb()
{
    return CatalogHome(Empty {false});
}
