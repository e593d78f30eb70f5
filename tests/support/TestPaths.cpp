#include "tests/support/TestPaths.h"

#include <QDir>
#include <QtTest>

namespace qbtest {

QString samplesDir()
{
    const QString dir = qEnvironmentVariable("QB_SAMPLES_DIR");
    if (dir.isEmpty() || !QDir(dir).exists(QStringLiteral("README.md")))
        qFatal("The sample tables are missing: set QB_SAMPLES_DIR to the paradox-samples folder "
               "(looked in '%s')",
            qPrintable(dir));
    return dir;
}

QString sourceDir()
{
    return qEnvironmentVariable("QB_SOURCE_DIR");
}

} // namespace qbtest
