#include "AppSettings.h"

#include "IniFile.h"

namespace {

QString read(const qb::IniFile &ini, const char *section, const char *key, const QString &fallback)
{
    const std::optional<QString> v
        = ini.value(QString::fromLatin1(section), QString::fromLatin1(key));
    if (!v)
        return fallback;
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
