#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace qbtest {

// Reading back PDF files with poppler's tools (poppler-utils), the way a user's viewer
// would see them. A missing tool ends the test program with a message that says which
// package to install; a file the tools cannot read gives empty results, so the calling
// test fails on its own checks.

// The text of every page, laid out as on the page (pdftotext -layout), one entry per page.
QStringList pdfPages(const QString &pdfPath);

// One word with its box in points from the page's top left corner (pdftotext -bbox).
struct PdfWord
{
    int page = 0; // from 0
    QString text;
    QRectF box;
};
QList<PdfWord> pdfWords(const QString &pdfPath);

// The first word with this exact text, from page `page` on; a word with a null text when
// there is none.
PdfWord findWord(const QList<PdfWord> &words, const QString &text, int page = 0);

// The key/value report of pdfinfo ("Pages", "Page size", "Title", ...).
QString pdfInfo(const QString &pdfPath, const QString &key);

// The names of the fonts the file uses (pdffonts), subset prefixes removed.
QStringList pdfFonts(const QString &pdfPath);

} // namespace qbtest
