#include "sample/SampleCatalog.h"

#include "platform/tables/Collation.h"
#include "platform/tables/PxWriter.h"
#include "sample/SampleRandom.h"

#include <QDate>
#include <QDir>
#include <QSet>

#include <algorithm>

namespace qb::sample {
namespace {

using namespace Qt::StringLiterals;

constexpr int kCodePage = 1252;
const QString kSortOrder = u"DBWINUS0"_s;

// Kinds of derived seeds, so that every record draws from its own sequence.
enum SeedKind : quint64 { AuthorSeed = 1, FileSeed = 2, NameSeed = 3 };

// --- Word pools. Every text is in Windows-1252. --------------------------------

const char16_t *const kStems[] = {u"rxlib", u"gridpro", u"dbgrid", u"memo", u"richedit", u"toolbar",
    u"ftp", u"http", u"smtp", u"pop3", u"zip", u"unzip", u"crypt", u"md5", u"des", u"blowfish",
    u"chart", u"graph", u"gauge", u"led", u"clock", u"calendar", u"datepick", u"spin", u"combo",
    u"listview", u"treeview", u"explorer", u"shell", u"tray", u"hint", u"splash", u"anim", u"gif",
    u"jpeg", u"png", u"bmp", u"twain", u"print", u"preview", u"report", u"qrtools", u"dbctrl",
    u"odbc", u"bde", u"ibx", u"sqlkit", u"query", u"filter", u"sorter", u"finder", u"dialogs",
    u"wizard", u"expert", u"propedit", u"inspect", u"syntax", u"hilite", u"editor", u"hexedit",
    u"terminal", u"comport", u"serial", u"modem", u"tapi", u"winsock", u"socket", u"ping", u"dns",
    u"whois", u"finger", u"telnet", u"irc", u"chat", u"mail", u"mime", u"uucode", u"base64",
    u"registry", u"inifile", u"config", u"tools", u"utils", u"strings", u"mathlib", u"matrix",
    u"fft", u"stats", u"money", u"barcode", u"rtf", u"html", u"parser", u"script", u"pascal",
    u"font", u"color", u"palette", u"skin", u"button", u"panel", u"tabset", u"pager", u"notebook",
    u"splitter", u"docking", u"menu", u"popup", u"status", u"progress", u"meter", u"slider",
    u"knob", u"dial", u"sound", u"wave", u"midi", u"mp3", u"cdplay", u"video", u"avi", u"mci",
    u"joystick", u"sprite", u"dxlib", u"opengl", u"tiles", u"maps", u"outlook", u"wordcap",
    u"excel", u"dde", u"ole", u"activex", u"thread", u"timer", u"scheduler", u"backup", u"install",
    u"setup", u"license", u"protect", u"dongle", u"spell", u"thesaurus", u"grep", u"diff",
    u"ftpsrv", u"webbrow", u"cgi", u"isapi", u"dbexp", u"bdeinfo", u"tablex", u"paradox", u"dbase",
    u"access", u"btrieve"};
const char16_t *const kStemSuffixes[]
    = {u"", u"", u"", u"pro", u"lib", u"kit", u"x", u"32", u"ctl", u"vcl", u"pack", u"_"};
const char16_t *const kExtensions[] = {u".zip", u".zip", u".zip", u".zip", u".zip", u".exe"};

const char16_t *const kFirstNames[] = {u"Jürgen", u"Søren", u"François", u"José", u"Zoë", u"Björn",
    u"Ana", u"Piotr", u"Jan", u"Maria", u"Hans", u"Pierre", u"Luis", u"Mika", u"Olaf", u"Ingrid",
    u"Seán", u"Chris", u"Gérard", u"Renée", u"Åsa", u"Dmitri", u"Ivan", u"Kenji", u"Marco",
    u"Paolo", u"Ángel", u"Tomás", u"Niamh", u"Ewa", u"Kurt", u"Steve", u"Mark", u"Anders",
    u"Helmut", u"Yves", u"Chloé", u"Mónica", u"Raúl", u"Ilse", u"Peter", u"Susan", u"David",
    u"Rainer", u"Brigitte", u"Jörg", u"Mikael", u"Noël", u"Inês", u"Lars"};
const char16_t *const kLastNames[] = {u"Müller", u"Schmidt", u"O'Brien", u"Dupont", u"García",
    u"Nowak", u"Kowalski", u"Jensen", u"Andersson", u"Rossi", u"Bianchi", u"Smith", u"Jones",
    u"Tanaka", u"Sato", u"Ivanov", u"Petrov", u"Novák", u"Horváth", u"Nagy", u"Fernández",
    u"Gonçalves", u"Lefèvre", u"Brontë", u"Weiß", u"Ødegaard", u"Håkansson", u"MacLeod",
    u"de la Cruz", u"van der Berg", u"Kühn", u"Lindqvist", u"Virtanen", u"Papadopoulos",
    u"Schröder", u"Fischer", u"Martín", u"Dubois", u"Moreau", u"Wagner", u"Becker", u"Hoffmann",
    u"Šimek", u"Jansen", u"de Vries", u"Nielsen", u"Eriksson", u"Ferreira", u"Coelho", u"D'Angelo"};
const char16_t *const kCompanyWords[] = {u"Blue Lagoon", u"Red Maple", u"Polar", u"Quantum",
    u"Orbit", u"Falcon", u"Nimbus", u"Cobalt", u"Granite", u"Harbor", u"Pinewood", u"Silverline",
    u"Northwind", u"Élan", u"Zenith", u"Kestrel"};
const char16_t *const kCompanySuffixes[]
    = {u" Software", u" Components", u"Soft", u" Systems", u" Development", u" & Partners"};
const char16_t *const kMailHosts[] = {u"example.com", u"mail.example.net", u"example.org",
    u"inet.example.de", u"provider.example.fr", u"uni.example.edu"};

const char16_t *const kCategories[] = {u"Grids & Tables", u"Data-aware Controls",
    u"Database Engines", u"Reports & Printing", u"Internet & Web", u"Mail & News",
    u"Communications", u"Compression", u"Encryption & Security", u"Graphics", u"Images & Pictures",
    u"Multimedia", u"Sound & Music", u"Games", u"Charts & Graphs", u"Gauges & Meters", u"Buttons",
    u"Edit Controls", u"Memos & Rich Text", u"Lists & Trees", u"Dialogs", u"Forms & Windows",
    u"Menus & Toolbars", u"Panels & Splitters", u"Date & Time", u"System", u"Registry & INI",
    u"Shell & Explorer", u"Tray & Taskbar", u"Hints & Help", u"Experts & Wizards", u"IDE Add-ins",
    u"Property Editors", u"Parsers & Scripting", u"Math & Science", u"Strings & Text", u"Utilities",
    u"Source Code Samples", u"Documentation", u"Applications", u"Miscellaneous"};

struct DirRoot
{
    const char16_t *path;
    const char16_t *info;
};
const DirRoot kDirRoots[]
    = {{u"delphi10", u"Delphi 1.0"}, {u"delphi20", u"Delphi 2.0"}, {u"delphi30", u"Delphi 3.0"},
        {u"delphi40", u"Delphi 4.0"}, {u"delphi50", u"Delphi 5.0"}, {u"cbuilder", u"C++Builder"}};
const DirRoot kDirSubjects[] = {{u"grids", u"grids, tables and data-aware controls"},
    {u"db", u"database engines and tools"}, {u"inet", u"Internet: FTP, HTTP, mail, sockets"},
    {u"graph", u"graphics, images and charts"}, {u"sound", u"sound, video and multimedia"},
    {u"tools", u"tools, experts and utilities"}};

struct Mirror
{
    const char16_t *name;
    const char16_t *country;
    const char16_t *url;
    const char16_t *mail;
};
const Mirror kMirrors[] = {
    {u"Universität Zürich", u"Switzerland", u"http://mirror.unizh.example.ch/delphi/",
        u"ftpadmin@unizh.example.ch"},
    {u"Kraków Technical University", u"Poland", u"http://ftp.krakow.example.pl/pub/delphi/",
        u"mirror@krakow.example.pl"},
    {u"Rede São Paulo", u"Brazil", u"http://espelho.example.com.br/delphi/",
        u"suporte@example.com.br"},
    {u"Köln Online", u"Germany", u"http://www.koeln.example.de/mirrors/delphi/",
        u"webmaster@koeln.example.de"},
    {u"Sydney Pascal Users' Group", u"Australia", u"http://spug.example.org.au/delphi/",
        u"archive@spug.example.org.au"},
};

const char16_t *const kFileTypes[] = {u"Component", u"Component set", u"Application",
    u"Source code", u"Library", u"Expert", u"Document", u"Demo"};
const char16_t *const kConditions[]
    = {u"Freeware", u"Freeware", u"Shareware", u"Commercial", u"Trial", u"Freeware with source"};
const char16_t *const kVersionNotes[] = {u"DCU", u"Source", u"DCU+Src", u"Package", u"OCX"};
const char16_t *const kFileUrls[] = {u"http://files.example.com/pub/",
    u"ftp://ftp.example.org/pub/delphi/", u"http://www.components.example.net/download/"};

const char16_t *const kAdjectives[] = {u"fast", u"naïve but honest", u"complete", u"tiny",
    u"“industrial-strength”", u"free", u"flexible", u"data-aware", u"award-winning",
    u"well documented", u"'experimental'", u"rock-solid"};
const char16_t *const kKinds[] = {u"component", u"set of controls", u"library", u"tool", u"expert",
    u"class", u"utility", u"demo application"};
const char16_t *const kLines[] = {
    u"Works with Delphi 1, 2 and 3; C++Builder users see the 'readme' file.",
    u"Includes full source code and a demo project.",
    u"Freeware for non-commercial use; registration costs $25 (or 40 DM).",
    u"The author says: \"It's the fastest grid in the café.\"",
    u"Tested on Windows 95, 98 and NT 4.0.",
    u"Résumé of changes: fixed the déjà-vu bug in TGrid.Paint.",
    u"Handles umlauts (ä, ö, ü) and ß in every edit control.",
    u"Use at your own risk. Señor Bug says 'hola'.",
    u"Documentation in English, Deutsch and Français.",
    u"Users in Zürich, Köln and São Paulo report it works fine.",
    u"Größe: small; Qualität: très bien.",
    u"New in this version: “smart” resizing and ‘flat’ buttons.",
    u"Needs the BDE 4.0 or later; no DLLs otherwise.",
    u"Shareware: the unregistered version shows a nag screen.",
    u"Contains a property editor and an expert for the IDE.",
    u"Quote of the day: \"Pascal is not dead\" – 'nor is Delphi'.",
    u"Sample data: Ångström, Æsir, Øresund, Þórr (well, almost).",
    u"Price: 49 € for a single developer, 199 € for a site licence.",
};

struct Author
{
    QString name;
    QString slug;
};

// Lower-case letters and digits of a name, accents stripped: "Jürgen Müller" gives
// "jurgenmuller".
QString slugOf(const QString &name)
{
    QString out;
    for (QChar c : name) {
        const char16_t f = qb::foldForCollation(c.unicode());
        if ((f >= u'a' && f <= u'z') || (f >= u'0' && f <= u'9'))
            out += QChar(f);
    }
    return out.left(24);
}

QString fromUtf16(const char16_t *s)
{
    return QString::fromUtf16(s);
}

struct FileKey
{
    QString name;
    qint32 dir = 0; // StoredInDir
    qint32 index = 0; // the file's own number, for its seed
    qint32 author = 0; // AuthorID (may match no author)
    bool hasUrl = false;
};

// The catalog's fixed lists and its authors, made first; the files follow.
struct Catalog
{
    std::vector<QString> directoryPaths;
    std::vector<QString> directoryInfos;
    std::vector<Author> authors; // ID = index + 1
    int activeAuthors = 0; // authors 1..activeAuthors have files; the rest have none
    std::vector<FileKey> files;
    QSet<QString> authorNames;
};

Author makeAuthor(SampleRandom &r, QSet<QString> &taken)
{
    for (int attempt = 0;; ++attempt) {
        QString name;
        // One draw per statement: the order of draws must not depend on the compiler.
        if (r.chance(10)) {
            name = fromUtf16(r.pick(kCompanyWords));
            name += fromUtf16(r.pick(kCompanySuffixes));
        } else {
            name = fromUtf16(r.pick(kFirstNames));
            if (attempt > 0 || r.chance(15))
                name += u' ' + QChar(char16_t(u'A' + r.below(26))) + u'.';
            name += u' ' + fromUtf16(r.pick(kLastNames));
            if (attempt > 2)
                name += u'-' + fromUtf16(r.pick(kLastNames));
        }
        if (attempt > 6)
            name += QStringLiteral(" %1").arg(attempt);
        if (!taken.contains(name)) {
            taken.insert(name);
            return {name, slugOf(name)};
        }
    }
}

QString makeFileName(SampleRandom &r)
{
    for (;;) {
        QString name = fromUtf16(r.pick(kStems));
        name += fromUtf16(r.pick(kStemSuffixes));
        const int digits = r.between(0, 4);
        for (int i = 0; i < digits; ++i)
            name += QChar(char16_t(u'0' + r.below(10)));
        name += fromUtf16(r.pick(kExtensions));
        if (name.size() <= 20)
            return name;
    }
}

Catalog makeCatalog(const SampleOptions &options)
{
    Catalog c;
    for (const DirRoot &root : kDirRoots) {
        for (const DirRoot &subject : kDirSubjects) {
            c.directoryPaths.push_back(fromUtf16(root.path) + u'/' + fromUtf16(subject.path));
            c.directoryInfos.push_back(fromUtf16(root.info) + u" – "_s + fromUtf16(subject.info));
        }
    }

    const int files = options.files;
    const int authorCount = std::max(30, files / 10);
    SampleRandom names(SampleRandom::derive(options.seed, NameSeed, 0));
    for (int i = 0; i < authorCount; ++i)
        c.authors.push_back(makeAuthor(names, c.authorNames));
    // The last twentieth of the authors have no files.
    c.activeAuthors = authorCount - std::max(2, authorCount / 20);

    const int dirs = int(c.directoryPaths.size());
    const int shared = std::max(2, files / 500); // names in two directories
    const int orphans = std::max(2, files / 200); // files whose author is not in SITES
    QSet<QString> taken;
    taken.reserve(files);
    c.files.reserve(size_t(files));
    SampleRandom r(options.seed);
    for (int i = 0; i < files; ++i) {
        FileKey k;
        k.index = i;
        k.dir = 1 + r.below(dirs);
        const double u = r.unit();
        k.author = 1 + int(u * u * c.activeAuthors); // a few authors write many files
        k.hasUrl = i % 33 == 10 || i == 12;
        if (i == 1) {
            k.name = u"o'brien_grid.zip"_s; // a single quote, as filters must quote it
        } else if (i >= 2 && i < 2 + 2 * shared && i % 2 == 1) {
            // The same name as the file before, in another directory.
            const FileKey &before = c.files.back();
            k.name = before.name;
            k.dir = before.dir % dirs + 1;
        } else {
            do {
                k.name = makeFileName(r);
            } while (taken.contains(k.name));
        }
        taken.insert(k.name);
        if (i >= files - orphans)
            k.author = authorCount + 1 + (i - (files - orphans)); // no such author
        c.files.push_back(std::move(k));
    }
    // The table's order: by name in the table's sort order, then by directory.
    const SortOrder order = sortOrderFromName(kSortOrder);
    std::sort(c.files.begin(), c.files.end(), [order](const FileKey &a, const FileKey &b) {
        const int byName = compareText(a.name, b.name, order);
        return byName != 0 ? byName < 0 : a.dir < b.dir;
    });
    return c;
}

QString authorNameFor(const Catalog &c, const FileKey &k, SampleRandom &r)
{
    if (k.author <= int(c.authors.size()))
        return c.authors[size_t(k.author - 1)].name;
    // An author the catalog has no record of; a name no record has either.
    QString name = fromUtf16(r.pick(kFirstNames));
    name += u' ' + fromUtf16(r.pick(kLastNames)) + u" (unlisted)"_s;
    return name;
}

QString makeDescription(SampleRandom &r, const FileKey &k, const QString &version)
{
    const QString title = k.name.section(u'.', 0, 0);
    if (r.chance(12))
        return QStringLiteral("%1 %2, %3.").arg(title, version, fromUtf16(r.pick(kKinds)));
    QStringList lines;
    const QString adjective = fromUtf16(r.pick(kAdjectives));
    const QString kind = fromUtf16(r.pick(kKinds));
    lines << QStringLiteral("%1 %2 – a %3 %4 for Delphi.").arg(title, version, adjective, kind);
    const int more = r.between(1, 5);
    for (int i = 0; i < more; ++i)
        lines << fromUtf16(r.pick(kLines));
    return lines.join(u"\r\n");
}

QString makeVersion(SampleRandom &r)
{
    const int major = r.between(1, 5);
    const int minor = r.chance(40) ? r.between(10, 99) : r.below(10);
    QString v = QStringLiteral("%1.%2").arg(major).arg(minor);
    if (r.chance(15))
        v += QChar(char16_t(u'a' + r.below(3)));
    return v;
}

Value textOrNull(const QString &s)
{
    return s.isEmpty() ? Value() : Value::text(s);
}

PxField field(const QString &name, PxType type, int size = 0)
{
    return PxField {name, type, size, 0};
}

PxWriteOptions tableOptions(int blockKiB = 4)
{
    PxWriteOptions o;
    o.keyFieldCount = 1;
    o.codePage = kCodePage;
    o.sortOrder = kSortOrder;
    o.blockSizeKiB = blockKiB;
    return o;
}

Result<void> writeRows(const QString &path, const std::vector<PxField> &fields,
    const PxWriteOptions &options, const std::vector<std::vector<Value>> &rows)
{
    auto w = PxWriter::create(path, fields, options);
    if (!w)
        return w.error();
    for (const auto &row : rows) {
        if (auto r = (*w)->append(row); !r)
            return r.error();
    }
    return (*w)->finish();
}

std::vector<PxField> filesFields()
{
    return {field(u"FileName"_s, PxType::Alpha, 20), field(u"StoredInDir"_s, PxType::Long),
        field(u"FileType"_s, PxType::Alpha, 20), field(u"D10"_s, PxType::Logical),
        field(u"D20"_s, PxType::Logical), field(u"D30"_s, PxType::Logical),
        field(u"C10"_s, PxType::Logical), field(u"FileVersion"_s, PxType::Alpha, 10),
        field(u"UploadDate"_s, PxType::Date), field(u"FileSize"_s, PxType::Long),
        field(u"DSP_support"_s, PxType::Logical), field(u"WithSource"_s, PxType::Logical),
        field(u"WithDemo"_s, PxType::Logical), field(u"Condition"_s, PxType::Alpha, 20),
        field(u"FileURL"_s, PxType::Alpha, 80), field(u"AuthorName"_s, PxType::Alpha, 80),
        field(u"D10a"_s, PxType::Alpha, 10), field(u"D20a"_s, PxType::Alpha, 10),
        field(u"D30a"_s, PxType::Alpha, 10), field(u"C10a"_s, PxType::Alpha, 10),
        field(u"Description"_s, PxType::Memo, 50), field(u"AuthorID"_s, PxType::Long),
        field(u"Category"_s, PxType::Long)};
}

// The smallest block size that keeps the table within its 65535 blocks.
int blockSizeFor(qint64 records, int recordSize)
{
    for (int kib : {4, 8, 16, 32}) {
        const qint64 perBlock = (kib * 1024 - 6) / recordSize;
        if ((records + perBlock - 1) / perBlock <= 65535)
            return kib;
    }
    return 32;
}

Result<void> writeFiles(
    const QString &path, const Catalog &c, const SampleOptions &options, SampleSummary &summary)
{
    const std::vector<PxField> fields = filesFields();
    int recordSize = 0;
    for (const PxField &f : fields)
        recordSize += f.size ? f.size : (f.type == PxType::Logical ? 1 : 4);
    const int blockKiB = blockSizeFor(qint64(c.files.size()), recordSize);
    summary.filesBlockSizeKiB = blockKiB;
    PxWriteOptions o = tableOptions(blockKiB);
    o.keyFieldCount = 2;
    // The author's other files are found through this index (on the "More info" page).
    o.secondaryIndexes = {{u"ByAuthorName"_s, {u"AuthorName"_s}, true}};
    auto w = PxWriter::create(path, fields, o);
    if (!w)
        return w.error();

    const qint64 firstDay = QDate(1995, 3, 1).toJulianDay();
    const qint64 lastDay = QDate(2001, 12, 31).toJulianDay();
    const int categories = int(std::size(kCategories));
    std::vector<Value> row(fields.size());
    int rowsWritten = 0;
    for (const FileKey &k : c.files) {
        SampleRandom r(SampleRandom::derive(options.seed, FileSeed, quint64(k.index)));
        const QString version = makeVersion(r);
        const QString condition = fromUtf16(r.pick(kConditions));
        const bool source = condition.contains(u"source"_s) || r.chance(40);
        const bool d10 = r.chance(35);
        const bool d20 = r.chance(60);
        const bool d30 = r.chance(80);
        const bool c10 = r.chance(30);
        auto note = [&](bool on) {
            return on && r.chance(70) ? Value::text(fromUtf16(r.pick(kVersionNotes))) : Value();
        };
        QString url;
        if (k.hasUrl)
            url = fromUtf16(r.pick(kFileUrls));
        const int magnitude = r.between(11, 22); // 2 KiB to 8 MiB
        const qint64 size = (qint64(1) << magnitude) + r.below(1 << magnitude);
        const QString authorName = authorNameFor(c, k, r);
        size_t i = 0;
        row[i++] = Value::text(k.name);
        row[i++] = Value::integer(k.dir);
        row[i++] = Value::text(fromUtf16(r.pick(kFileTypes)));
        row[i++] = Value::boolean(d10);
        row[i++] = Value::boolean(d20);
        row[i++] = Value::boolean(d30);
        row[i++] = Value::boolean(c10);
        row[i++] = Value::text(version);
        row[i++] = Value::fromDate(
            QDate::fromJulianDay(firstDay + r.below(int(lastDay - firstDay + 1))));
        row[i++] = Value::integer(size);
        row[i++] = Value::boolean(r.chance(50));
        row[i++] = Value::boolean(source);
        row[i++] = Value::boolean(r.chance(45));
        row[i++] = Value::text(condition);
        row[i++] = textOrNull(url);
        row[i++] = Value::text(authorName);
        row[i++] = note(d10);
        row[i++] = note(d20);
        row[i++] = note(d30);
        row[i++] = note(c10);
        QString description = makeDescription(r, k, version);
        if (options.longDescriptionMiB > 0 && rowsWritten == 0) {
            const qsizetype wanted = qsizetype(options.longDescriptionMiB) << 20;
            const QString piece = description + u"\r\n"_s;
            description.clear();
            description.reserve(wanted + piece.size());
            while (description.size() < wanted)
                description += piece;
        }
        ++rowsWritten;
        row[i++] = Value::text(description);
        row[i++] = Value::integer(k.author);
        row[i++] = Value::integer(1 + r.below(categories));
        if (auto a = (*w)->append(row); !a)
            return a.error();
        if (options.collectSiteFiles && url.isEmpty()) {
            SiteFile f;
            f.directory = c.directoryPaths[size_t(k.dir - 1)];
            f.fileName = k.name;
            f.readme = QStringLiteral("%1 %2\r\nby %3\r\n\r\n%4\r\n")
                           .arg(k.name, version, authorName, row[20].textValue());
            // A few hundred bytes to a few KiB.
            const int target = r.between(300, 4000);
            for (int p = 0; f.readme.size() < target; ++p)
                f.readme += QStringLiteral("%1 %2 line %3 of the demo file.\r\n")
                                .arg(k.name)
                                .arg(version)
                                .arg(p + 1);
            summary.siteFiles.push_back(std::move(f));
        }
    }
    return (*w)->finish();
}

Result<void> writeSites(const QString &path, const Catalog &c, const SampleOptions &options)
{
    const std::vector<PxField> fields
        = {field(u"ID"_s, PxType::Long), field(u"AuthorName"_s, PxType::Alpha, 80),
            field(u"URL"_s, PxType::Alpha, 80), field(u"PageTitle"_s, PxType::Alpha, 80),
            field(u"Contact"_s, PxType::Alpha, 60), field(u"Contact-EMAIL"_s, PxType::Alpha, 60)};
    auto w = PxWriter::create(path, fields, tableOptions());
    if (!w)
        return w.error();
    for (size_t i = 0; i < c.authors.size(); ++i) {
        const Author &a = c.authors[i];
        SampleRandom r(SampleRandom::derive(options.seed, AuthorSeed, i));
        QString url;
        if (r.chance(85)) {
            url = r.chance(50)
                ? QStringLiteral("http://www.%1.example.com/").arg(a.slug)
                : QStringLiteral("http://members.example.net/~%1/delphi.htm").arg(a.slug);
        }
        QString title;
        switch (r.below(3)) {
        case 0:
            title = QStringLiteral("%1's Delphi Page").arg(a.name);
            break;
        case 1:
            title = QStringLiteral("%1 – Delphi components").arg(a.name);
            break;
        default:
            title = QStringLiteral("Welcome to \"%1\" home").arg(a.slug);
        }
        const QString contact = r.chance(70) ? a.name.section(u' ', 0, 0) : u"Sales"_s;
        QString mail;
        if (r.chance(90))
            mail = QStringLiteral("%1@%2").arg(a.slug, fromUtf16(r.pick(kMailHosts)));
        if (auto x
            = (*w)->append({Value::integer(qint64(i + 1)), Value::text(a.name), textOrNull(url),
                Value::text(title.left(80)), Value::text(contact), textOrNull(mail)});
            !x)
            return x.error();
    }
    return (*w)->finish();
}

} // namespace

Result<SampleSummary> writeSampleCatalog(const QString &dbDir, const SampleOptions &options)
{
    if (options.files < kMinimumFiles)
        return makeError(Error::InvalidRequest,
            QStringLiteral("A demo catalog has at least %1 files, not %2.")
                .arg(kMinimumFiles)
                .arg(options.files));
    if (!QDir().mkpath(dbDir))
        return makeError(Error::Io,
            QStringLiteral("Cannot create the catalog folder '%1'.")
                .arg(QDir::toNativeSeparators(dbDir)));
    const QDir dir(dbDir);
    const Catalog c = makeCatalog(options);
    SampleSummary summary;

    if (auto r = writeFiles(dir.filePath(u"FILES.DB"_s), c, options, summary); !r)
        return r.error();
    if (auto r = writeSites(dir.filePath(u"SITES.DB"_s), c, options); !r)
        return r.error();

    std::vector<std::vector<Value>> rows;
    for (size_t i = 0; i < std::size(kCategories); ++i)
        rows.push_back({Value::integer(qint64(i + 1)), Value::text(fromUtf16(kCategories[i]))});
    if (auto r = writeRows(dir.filePath(u"CAT.DB"_s),
            {field(u"ID"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 40)}, tableOptions(),
            rows);
        !r)
        return r.error();

    rows.clear();
    for (size_t i = 0; i < c.directoryPaths.size(); ++i)
        rows.push_back({Value::integer(qint64(i + 1)), Value::text(c.directoryInfos[i]),
            Value::text(c.directoryPaths[i])});
    if (auto r = writeRows(dir.filePath(u"DIR.DB"_s),
            {field(u"ID"_s, PxType::Long), field(u"Info"_s, PxType::Alpha, 80),
                field(u"Directory"_s, PxType::Alpha, 60)},
            tableOptions(), rows);
        !r)
        return r.error();

    rows.clear();
    for (size_t i = 0; i < std::size(kMirrors); ++i) {
        const Mirror &m = kMirrors[i];
        rows.push_back({Value::integer(qint64(i + 1)), Value::text(fromUtf16(m.name)),
            Value::text(fromUtf16(m.country)), Value::text(fromUtf16(m.url)),
            Value::text(fromUtf16(m.mail))});
    }
    if (auto r = writeRows(dir.filePath(u"MIRRORS.DB"_s),
            {field(u"ID"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 40),
                field(u"Country"_s, PxType::Alpha, 30), field(u"URL"_s, PxType::Alpha, 80),
                field(u"ContactEMAIL"_s, PxType::Alpha, 60)},
            tableOptions(), rows);
        !r)
        return r.error();

    summary.files = int(c.files.size());
    summary.authors = int(c.authors.size());
    summary.categories = int(std::size(kCategories));
    summary.directories = int(c.directoryPaths.size());
    summary.mirrors = int(std::size(kMirrors));
    summary.tableFiles = {u"CAT.DB"_s, u"CAT.PX"_s, u"DIR.DB"_s, u"DIR.PX"_s, u"FILES.DB"_s,
        u"FILES.MB"_s, u"FILES.PX"_s, u"FILES.XG0"_s, u"FILES.YG0"_s, u"MIRRORS.DB"_s,
        u"MIRRORS.PX"_s, u"SITES.DB"_s, u"SITES.PX"_s};
    return summary;
}

} // namespace qb::sample
