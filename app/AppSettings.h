#pragma once

#include <QString>

// Settings of the program that the main window's settings storage does not manage.
// They are read from Qb.ini (or given on the command line) and never written by the
// program, so a user or an administrator sets them by hand:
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
};
