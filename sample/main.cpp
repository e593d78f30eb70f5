// qbsample: writes the demo catalog (the five tables) and, if asked, the demo
// archive site that serves it.

#include "sample/SampleCatalog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"qbsample"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Writes the demo catalog FILES.DB, SITES.DB, CAT.DB, DIR.DB and MIRRORS.DB into DIR, "
        "and with --site the demo archive site (delphi/off-line/dsp_db.zip and "
        "delphi/ftp/<Directory>/<FileName>)."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"DIR"_s, u"Folder for the catalog tables."_s);
    const QCommandLineOption files(u"files"_s,
        QStringLiteral("Number of files in the catalog (at least %1, default %2).")
            .arg(qb::sample::kMinimumFiles)
            .arg(qb::sample::kDefaultFiles),
        u"N"_s);
    const QCommandLineOption seed(u"seed"_s,
        QStringLiteral("Seed of the content (default %1); the same seed gives the same bytes.")
            .arg(qb::sample::kDefaultSeed),
        u"N"_s);
    const QCommandLineOption site(
        u"site"_s, u"Also write the demo archive site into SITE."_s, u"SITE"_s);
    const QCommandLineOption longDescription(u"long-description"_s,
        u"Make the first file's description this many MiB long (for the benchmarks)."_s, u"MIB"_s);
    parser.addOptions({files, seed, site, longDescription});
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        std::fprintf(stderr, "qbsample: name one folder for the catalog (see --help).\n");
        return 2;
    }
    qb::sample::SampleOptions options;
    bool ok = true;
    if (parser.isSet(files))
        options.files = parser.value(files).toInt(&ok);
    if (!ok || options.files < qb::sample::kMinimumFiles) {
        std::fprintf(stderr, "qbsample: --files takes a whole number of at least %d.\n",
            qb::sample::kMinimumFiles);
        return 2;
    }
    if (parser.isSet(seed))
        options.seed = parser.value(seed).toULongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "qbsample: --seed takes a whole number.\n");
        return 2;
    }
    options.collectSiteFiles = parser.isSet(site);
    if (parser.isSet(longDescription))
        options.longDescriptionMiB = parser.value(longDescription).toInt(&ok);
    if (!ok || options.longDescriptionMiB < 0 || options.longDescriptionMiB > 1024) {
        std::fprintf(stderr,
            "qbsample: --long-description takes a whole number of MiB "
            "from 0 to 1024.\n");
        return 2;
    }

    const auto catalog = qb::sample::writeSampleCatalog(args[0], options);
    if (!catalog) {
        std::fprintf(stderr, "qbsample: %s\n", qUtf8Printable(catalog.error().message));
        return 1;
    }
    std::printf("%d files, %d authors, %d categories, %d directories, %d mirrors in %s\n",
        catalog->files, catalog->authors, catalog->categories, catalog->directories,
        catalog->mirrors, qUtf8Printable(QDir::toNativeSeparators(args[0])));
    if (parser.isSet(site)) {
        if (auto r = qb::sample::writeSampleSite(args[0], *catalog, parser.value(site)); !r) {
            std::fprintf(stderr, "qbsample: %s\n", qUtf8Printable(r.error().message));
            return 1;
        }
        std::printf("site with %zu files in %s\n", catalog->siteFiles.size(),
            qUtf8Printable(QDir::toNativeSeparators(parser.value(site))));
    }
    return 0;
}
