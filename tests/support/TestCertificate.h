#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

namespace qbtest {

// A self-signed certificate for 127.0.0.1 (subject alternative name IP:127.0.0.1)
// with its private key, for an https LoopbackHttpServer. A client trusts it only when
// told to (THTTP::addCaCertificates).
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
};

// Makes a fresh pair with the `openssl` command in `folder` (a test's temporary
// folder), valid for two days. On failure returns nullopt and says why in `error`.
std::optional<TestCertificate> makeTestCertificate(const QString &folder, QString *error);

} // namespace qbtest
