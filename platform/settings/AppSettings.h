#pragma once

#include <QString>

#include <optional>

// Settings of the program that the main window's settings storage does not manage.
// They are read from Qb.ini (or given on the command line); the program writes only the
// primary site, when the user sets it on the "Options" page; the others a user or an
// administrator sets by hand:
//
//   [Site]
//   PrimarySite=http://host/delphi/    base URL of the primary archive site
//   [About]
//   MakerPage=https://...              the maker's web page (About box)
//   MakerEMail=...                     the maker's contact address (About box)
//   [Shell]
//   MailProgram=/usr/bin/thunderbird   a mail program to start with mailto: links;
//                                      empty: the desktop's mail handler
struct AppSettings
{
    QString primarySite;
    QString makerPage;
    QString makerEMail;
    QString mailProgram;

    static QString defaultPrimarySite() { return QStringLiteral("http://localhost/delphi/"); }
    static QString defaultMakerPage()
    {
        return QStringLiteral("https://tarnwick.example/quillbase/");
    }
    static QString defaultMakerEMail() { return QStringLiteral("mail@tarnwick.example"); }

    // Reads the settings file; the command line's primary site (when not empty) wins
    // over the file's. Missing or unreadable values keep the defaults.
    static AppSettings load(const QString &iniFile, const QString &primarySiteOption = QString());

    // Checks a primary site's base URL as the user typed it: an http: or https: address
    // with a host and without a query or fragment. Returns it as the program uses it,
    // with a "/" at the end of its path so that file paths can be appended, or nothing
    // with *error saying what is wrong.
    static std::optional<QString> checkSiteUrl(const QString &text, QString *error);

    // Stores the primary site's base URL in Qb.ini ([Site] PrimarySite), keeping the
    // rest of the file. Returns an empty text, or what failed.
    static QString savePrimarySite(const QString &iniFile, const QString &url);
};
