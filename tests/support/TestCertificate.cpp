#include "tests/support/TestCertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace qbtest {

std::optional<TestCertificate> makeTestCertificate(const QString &folder, QString *error)
{
    auto fail = [error](const QString &text) -> std::optional<TestCertificate> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const QString certPath = QDir(folder).filePath(u"test-cert.pem"_s);
    const QString keyPath = QDir(folder).filePath(u"test-key.pem"_s);
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // An EC key: quick to make, accepted by every TLS library.
    openssl.start(u"openssl"_s,
        {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
            u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
            u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s,
            keyPath, u"-out"_s, certPath});
    if (!openssl.waitForStarted(10'000))
        return fail(u"cannot start openssl (%1); scripts/install-deps installs it"_s.arg(
            openssl.errorString()));
    if (!openssl.waitForFinished(30'000)) {
        openssl.kill();
        openssl.waitForFinished(5'000);
        return fail(u"openssl did not finish in 30 s"_s);
    }
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return fail(u"openssl failed: %1"_s.arg(QString::fromLocal8Bit(openssl.readAll())));

    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return fail(u"openssl wrote no certificate or key in %1"_s.arg(folder));
    TestCertificate pair {QSslCertificate(&certFile, QSsl::Pem), QSslKey(&keyFile, QSsl::Ec)};
    if (pair.certificate.isNull() || pair.key.isNull())
        return fail(u"the certificate or key that openssl made cannot be read"_s);
    return pair;
}

} // namespace qbtest
