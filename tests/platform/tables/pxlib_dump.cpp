// qb_pxlib_dump: prints a Paradox table as read by pxlib, Debian's Paradox file
// library, in the canonical dump format of the sample tables (field names, then one
// line per record, TAB-separated). It is the writer tests' independent reader: it
// shares no code with our own reader or writer (texts are decoded with iconv).
//
// The pxlib of Debian 12 cannot open any .MB file (it aborts in PX_open_blob_file),
// so memo and blob values are read from the record only: a value kept in the .MB
// prints as "<in MB>"; the writer tests check those through our own reader.
//
//   qb_pxlib_dump TABLE.DB                  the dump, on standard output
//   qb_pxlib_dump --schema TABLE.DB         the fields as "name<TAB>letter<TAB>size",
//                                           then "records", "codepage", "version" (as
//                                           the samples' schema files), "keys" and
//                                           "sortorder" lines
//   qb_pxlib_dump --primary-index TABLE.DB  the dump, read through TABLE.PX, after a
//                                           line "index <levels> <entries>" and one
//                                           line per index entry: "entry <level>
//                                           <block> <child> <records> <key in hex>"
//
// Exit status 0 on success; 1 with pxlib's messages on standard error otherwise.

#include <QByteArray>
#include <QDate>
#include <QFileInfo>
#include <QString>
#include <QTime>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
// paradox.h has no C++ guard of its own.
extern "C" {
#include <paradox.h>
}
#include <string>
#include <vector>

namespace {

int g_errors = 0;
bool g_quiet = false;

void onPxError(pxdoc_t *, int type, const char *msg, void *)
{
    if (g_quiet)
        return;
    std::fprintf(stderr, "pxlib (%d): %s\n", type, msg);
    if (type != PX_Warning)
        ++g_errors;
}

// Table text to UTF-8 through iconv, from the table's code page.
std::string toUtf8(const char *data, size_t len, int codePage)
{
    const std::string from
        = codePage == 0 ? std::string("HP-ROMAN8") : "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == iconv_t(-1))
        return std::string(data, len);
    std::string out(len * 4 + 4, '\0');
    char *in = const_cast<char *>(data);
    size_t inLeft = len;
    char *dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
            if (errno == EILSEQ || errno == EINVAL) {
                // An unmapped byte: show the replacement character, as a reader would.
                static const char repl[] = "\xEF\xBF\xBD";
                if (outLeft < 3)
                    break;
                std::memcpy(dst, repl, 3);
                dst += 3;
                outLeft -= 3;
                ++in;
                --inLeft;
                continue;
            }
            break;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::string escaped(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string number(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

constexpr qint64 kJulianDayOfDay0 = 1721425;
constexpr qint64 kMsecsPerDay = 86400000;

std::string dateText(qint64 day)
{
    return QDate::fromJulianDay(day + kJulianDayOfDay0)
        .toString(QStringLiteral("yyyy-MM-dd"))
        .toStdString();
}

std::string timeText(qint64 msecs)
{
    return QTime::fromMSecsSinceStartOfDay(int(msecs))
        .toString(QStringLiteral("HH:mm:ss.zzz"))
        .toStdString();
}

// Numbers, dates, times and logicals are blank when all their bytes are zero.
bool isBlankNumber(const pxfield_t &f, const char *bytes)
{
    switch (f.px_ftype) {
    case pxfShort:
    case pxfLong:
    case pxfAutoInc:
    case pxfDate:
    case pxfTime:
    case pxfNumber:
    case pxfCurrency:
    case pxfTimestamp:
    case pxfLogical:
        for (int i = 0; i < f.px_flen; ++i) {
            if (bytes[i] != 0)
                return false;
        }
        return true;
    default:
        return false;
    }
}

std::string format(const pxval_t *v, const pxfield_t &f, int codePage)
{
    if (v->isnull)
        return {};
    switch (v->type) {
    case pxfAlpha:
        // pxlib recodes alpha fields itself when given a target encoding; we ask for
        // none and decode here, like memos.
        return escaped(toUtf8(v->value.str.val, std::strlen(v->value.str.val), codePage));
    case pxfMemoBLOb:
        return escaped(toUtf8(v->value.str.val, size_t(v->value.str.len), codePage));
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic:
        return "<" + std::to_string(v->value.str.len) + " bytes>";
    case pxfBytes: {
        static const char hex[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < f.px_flen; ++i) {
            const auto b = static_cast<unsigned char>(v->value.str.val[i]);
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        return out;
    }
    case pxfDate:
        return dateText(v->value.lval);
    case pxfTime:
        return timeText(v->value.lval);
    case pxfTimestamp: {
        const auto stamp = qint64(v->value.dval);
        const qint64 day = stamp / kMsecsPerDay;
        return dateText(day) + "T" + timeText(stamp - day * kMsecsPerDay);
    }
    case pxfLogical:
        return v->value.lval ? "True" : "False";
    case pxfShort:
    case pxfLong:
    case pxfAutoInc:
        return std::to_string(v->value.lval);
    case pxfNumber:
    case pxfCurrency:
        return number(v->value.dval);
    case pxfBCD:
        return number(std::strtod(v->value.str.val, nullptr));
    default:
        return "<type " + std::to_string(v->type) + ">";
    }
}

// The companion file with another extension, in either case.
std::string companion(const std::string &db, const char *upper, const char *lower)
{
    const QFileInfo info(QString::fromStdString(db));
    const QString base
        = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.');
    for (const char *ext : {upper, lower}) {
        const QString p = base + QLatin1String(ext);
        if (QFileInfo::exists(p))
            return p.toStdString();
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    bool useIndex = false;
    bool schema = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--primary-index") == 0)
            useIndex = true;
        else if (std::strcmp(argv[i], "--schema") == 0)
            schema = true;
        else
            path = argv[i];
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: qb_pxlib_dump [--primary-index] TABLE.DB\n");
        return 2;
    }

    PX_boot();
    pxdoc_t *doc = PX_new2(onPxError, nullptr, nullptr, nullptr);
    if (!doc || PX_open_file(doc, path.c_str()) < 0) {
        std::fprintf(stderr, "pxlib cannot open %s\n", path.c_str());
        return 1;
    }
    const int codePage = doc->px_head->px_doscodepage;

    pxdoc_t *index = nullptr;
    if (useIndex) {
        const std::string px = companion(path, "PX", "px");
        index = PX_new2(onPxError, nullptr, nullptr, nullptr);
        if (px.empty() || PX_open_file(index, px.c_str()) < 0 || PX_read_primary_index(index) < 0
            || PX_add_primary_index(doc, index) < 0) {
            std::fprintf(stderr, "pxlib cannot use the primary index of %s\n", path.c_str());
            return 1;
        }
        std::printf("index %d %d\n", index->px_head->px_numindexlevels, index->px_datalen);
        const auto *entries = static_cast<const pxpindex_t *>(index->px_data);
        const int keySize = index->px_head->px_recordsize - 6;
        for (int i = 0; i < index->px_datalen; ++i) {
            std::string key;
            for (int k = 0; k < keySize; ++k) {
                static const char hex[] = "0123456789abcdef";
                const auto b = static_cast<unsigned char>(entries[i].data[k]);
                key += hex[b >> 4];
                key += hex[b & 15];
            }
            std::printf("entry %d %d %d %d %s\n", entries[i].level, entries[i].myblocknumber,
                entries[i].blocknumber, entries[i].numrecords, key.c_str());
        }
    }

    const int fields = PX_get_num_fields(doc);
    std::vector<pxfield_t> info;
    for (int i = 0; i < fields; ++i)
        info.push_back(*PX_get_field(doc, i));
    if (schema) {
        static const char letters[] = "?ADSI$N??L??MBFOG???TH+#Y";
        for (const pxfield_t &f : info) {
            const int t = static_cast<unsigned char>(f.px_ftype);
            const char letter
                = t == pxfTimestamp ? '@' : (t < int(sizeof letters) ? letters[t] : '?');
            std::printf("%s\t%c\t%d\n",
                toUtf8(f.px_fname, std::strlen(f.px_fname), codePage).c_str(), letter,
                t == pxfBCD ? 17 : f.px_flen);
        }
        const pxhead_t *h = doc->px_head;
        std::printf("records\t%d\ncodepage\t%d\nversion\t%d\nkeys\t%d\nsortorder\t%d\n",
            h->px_numrecords, h->px_doscodepage, h->px_fileversion, h->px_primarykeyfields,
            static_cast<unsigned char>(h->px_sortorder));
        return g_errors == 0 ? 0 : 1;
    }
    std::string line;
    for (int i = 0; i < fields; ++i) {
        if (i)
            line += '\t';
        line += toUtf8(info[size_t(i)].px_fname, std::strlen(info[size_t(i)].px_fname), codePage);
    }
    std::printf("%s\n", line.c_str());

    const int records = PX_get_num_records(doc);
    std::vector<char> raw(size_t(PX_get_recordsize(doc)));
    for (int r = 0; r < records; ++r) {
        // pxlib reports blobs it can only find in the .MB as errors; those are
        // expected here, and the record's fields are read one by one below.
        g_quiet = true;
        pxval_t **values = PX_retrieve_record(doc, r);
        const bool gotRaw = PX_get_record(doc, r, raw.data()) != nullptr;
        g_quiet = false;
        if (!values || !gotRaw) {
            std::fprintf(stderr, "pxlib cannot read record %d of %s\n", r, path.c_str());
            return 1;
        }
        line.clear();
        int offset = 0;
        for (int i = 0; i < fields; ++i) {
            const pxfield_t &f = info[size_t(i)];
            if (i)
                line += '\t';
            if (f.px_ftype == pxfMemoBLOb || f.px_ftype == pxfBLOb) {
                int mod = 0;
                int size = 0;
                char *data = nullptr;
                g_quiet = true;
                const int got
                    = PX_get_data_blob(doc, raw.data() + offset, f.px_flen, &mod, &size, &data);
                g_quiet = false;
                if (got < 0)
                    line += "<in MB>";
                else if (got > 0 && f.px_ftype == pxfMemoBLOb)
                    line += escaped(toUtf8(data, size_t(size), codePage));
                else if (got > 0)
                    line += "<" + std::to_string(size) + " bytes>";
            } else if (isBlankNumber(f, raw.data() + offset)) {
                // pxlib hands out blank numbers as what their zero bytes decode to.
            } else {
                line += format(values[i], f, codePage);
            }
            offset += f.px_flen;
        }
        // The values are left to the end of the process: this tool reads one table.
        std::printf("%s\n", line.c_str());
    }
    PX_close(doc);
    PX_delete(doc);
    if (index) {
        PX_close(index);
        PX_delete(index);
    }
    return g_errors == 0 ? 0 : 1;
}
