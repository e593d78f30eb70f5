/*
 * Reads the settings from an ini file, with a fallback for each, and checks and stores the primary
 * site's address. Reading goes through one helper, so a blank value counts as absent for every
 * setting. checkSiteUrl() and savePrimarySite() do not call each other: the second stores the text
 * it is given, so an address typed by the user has to pass the first beforehand.
 */
#include "platform/settings/AppSettings.h"

#include "platform/settings/IniFile.h"

#include <QUrl>

namespace {

QString read(const qb::IniFile &ini, const char *section, const char *key, const QString &fallback)
{
    const std::optional<QString> v
        = ini.value(QString::fromLatin1(section), QString::fromLatin1(key));
    if (!v)
        return fallback;
    // IniFile keeps the spaces around a value, so they are cut here; "MakerPage=" with nothing but
    // blanks after it then falls back like a missing key.
    const QString t = v->trimmed();
    return t.isEmpty() ? fallback : t;
}

} // namespace

AppSettings AppSettings::load(const QString &iniFile, const QString &primarySiteOption)
{
    qb::IniFile ini;
    ini.load(iniFile);
    AppSettings s;
    s.primarySite = read(ini, "Site", "PrimarySite", defaultPrimarySite());
    if (!primarySiteOption.trimmed().isEmpty())
        s.primarySite = primarySiteOption.trimmed();
    s.makerPage = read(ini, "About", "MakerPage", defaultMakerPage());
    s.makerEMail = read(ini, "About", "MakerEMail", defaultMakerEMail());
    s.mailProgram = read(ini, "Shell", "MailProgram", QString());
    return s;
}

std::optional<QString> AppSettings::checkSiteUrl(const QString &text, QString *error)
{
    const QString trimmed = text.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (trimmed.isEmpty() || !url.isValid() || (scheme != u"http" && scheme != u"https")
        || url.host().isEmpty()) {
        *error = QStringLiteral("The primary site must be an http:// or https:// address with "
                                "a host, such as %1.")
                     .arg(defaultPrimarySite());
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        *error = QStringLiteral(
            "The primary site is a base address: leave out the part from \"?\" or \"#\" on.");
        return std::nullopt;
    }
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url.toString(QUrl::FullyEncoded);
}

QString AppSettings::savePrimarySite(const QString &iniFile, const QString &url)
{
    qb::IniFile ini;
    const qb::IniFile::LoadResult loaded = ini.load(iniFile);
    // A file that could not be read leaves ini empty; saving that would replace the file with this
    // one setting.
    if (!loaded.ok())
        return QStringLiteral("The primary site was not saved. %1").arg(loaded.message);
    ini.setValue(QStringLiteral("Site"), QStringLiteral("PrimarySite"), url);
    const qb::IniFile::SaveResult saved = ini.save(iniFile);
    return saved.ok ? QString()
                    : QStringLiteral("The primary site was not saved. %1").arg(saved.message);
}
