/*
 * Runs the poppler command-line tools on a PDF and turns their printed text into values that tests
 * can compare. The public functions share one runner, which blocks until the tool exits, and they
 * keep no state between calls, so each call starts a new process. A failed run yields empty
 * output, which the parsers turn into an empty result, so a caller sees the failure only as
 * missing data plus a warning in the log.
 */
#include "tests/support/PdfTools.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace qbtest {

namespace {

// A missing tool aborts the whole test run, while a tool that fails, crashes or needs more than 60
// seconds only warns and gives empty bytes.
QByteArray runTool(const QString &tool, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        qFatal(
            "'%s' is missing: install poppler-utils (scripts/install-deps does)", qPrintable(tool));
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(tool), qPrintable(arguments.join(u' ')),
            process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

QStringList pdfPages(const QString &pdfPath)
{
    const QString text
        = QString::fromUtf8(runTool(u"pdftotext"_s, {u"-layout"_s, pdfPath, u"-"_s}));
    if (text.isEmpty())
        return {};
    QStringList pages = text.split(u'\f');
    // pdftotext ends every page with a form feed, the last one too.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QList<PdfWord> pdfWords(const QString &pdfPath)
{
    QList<PdfWord> words;
    QXmlStreamReader xml(runTool(u"pdftotext"_s, {u"-bbox"_s, pdfPath, u"-"_s}));
    // Starts at -1 because each page element increments it before its words are read, so the first
    // page is 0.
    int page = -1;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"page") {
            ++page;
        } else if (xml.name() == u"word") {
            const QXmlStreamAttributes a = xml.attributes();
            PdfWord w;
            w.page = page;
            const qreal x0 = a.value(u"xMin"_s).toDouble();
            const qreal y0 = a.value(u"yMin"_s).toDouble();
            const qreal x1 = a.value(u"xMax"_s).toDouble();
            const qreal y1 = a.value(u"yMax"_s).toDouble();
            w.box = QRectF(QPointF(x0, y0), QPointF(x1, y1));
            // Moves the reader on to the word's end tag, so the attributes have to be fetched
            // before this.
            w.text = xml.readElementText();
            words.append(w);
        }
    }
    if (xml.hasError())
        qWarning("pdftotext -bbox gave unreadable output: %s", qPrintable(xml.errorString()));
    return words;
}

// `page` is a lower bound: with 1, a match on page 2 is also accepted. Without a match the result
// is a value-initialised PdfWord.
PdfWord findWord(const QList<PdfWord> &words, const QString &text, int page)
{
    for (const PdfWord &w : words) {
        if (w.page >= page && w.text == text)
            return w;
    }
    return {};
}

QString pdfInfo(const QString &pdfPath, const QString &key)
{
    const QString info = QString::fromUtf8(runTool(u"pdfinfo"_s, {pdfPath}));
    // The key is escaped to match literally, and the multiline option lets ^ match at the start of
    // each line.
    const QRegularExpression line(u"^%1:\\s*(.*)$"_s.arg(QRegularExpression::escape(key)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QStringList pdfFonts(const QString &pdfPath)
{
    const QStringList lines
        = QString::fromUtf8(runTool(u"pdffonts"_s, {pdfPath})).split(u'\n', Qt::SkipEmptyParts);
    QStringList fonts;
    // Two heading lines, then one font a line, its name first.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        QString name = lines[i].section(u' ', 0, 0, QString::SectionSkipEmpty);
        const qsizetype plus = name.indexOf(u'+');
        // A subset font has a six-letter tag before the plus: "ABCDEF+DejaVuSans" becomes
        // "DejaVuSans", so two subsets of one font are listed once.
        if (plus == 6)
            name = name.mid(plus + 1);
        if (!name.isEmpty() && !fonts.contains(name))
            fonts.append(name);
    }
    return fonts;
}

} // namespace qbtest
