#include "platform/tables/CodePage.h"
#include "platform/tables/TextBuffer.h"

#include <QtTest>

#include <cstring>
#include <memory>

using qb::CodePage;

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void decodesUpperHalf_data();
    void decodesUpperHalf();
    void roundTripsEveryMappedByte();
    void encodeMarksLoss();
    void unknownPagesAreRefused();
    void sortOrderNamesRoman8();
    void decodesLongMixedText_data();
    void decodesLongMixedText();
    void appendsWhatDecodeGives_data() { decodesLongMixedText_data(); }
    void appendsWhatDecodeGives();
    void alphaTextEndsAtItsNulWithAnyBytes();
    void everyPageReadsAlphaValuesAsItDecodes();
    void widensTheSameEveryWay();
};

void TestCodePage::decodesUpperHalf_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("437 umlauts") << 437 << QByteArray("\x81\x84\x94") << QStringLiteral("üäö");
    QTest::newRow("850 e acute") << 850 << QByteArray("caf\x82") << QStringLiteral("café");
    QTest::newRow("852 l stroke") << 852 << QByteArray("\x88") << QStringLiteral("ł");
    QTest::newRow("866 cyrillic") << 866 << QByteArray("\x8f\xe0\xa8") << QStringLiteral("При");
    QTest::newRow("1250 s caron") << 1250 << QByteArray("\x9a") << QStringLiteral("š");
    QTest::newRow("1252 euro") << 1252 << QByteArray("\x80 5") << QStringLiteral("€ 5");
    QTest::newRow("1252 undefined") << 1252 << QByteArray("\x81") << QStringLiteral("\uFFFD");
    QTest::newRow("936 chinese") << 936 << QByteArray("\xd6\xd0\xce\xc4") << QStringLiteral("中文");
}

void TestCodePage::decodesUpperHalf()
{
    QFETCH(int, page);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const auto cp = CodePage::forNumber(page);
    QVERIFY(cp.has_value());
    QCOMPARE(cp->decode(bytes), text);
}

void TestCodePage::roundTripsEveryMappedByte()
{
    for (int page : {437, 850, 852, 866, 1250, 1251, 1252}) {
        const auto cp = CodePage::forNumber(page);
        QVERIFY(cp);
        for (int b = 1; b < 256; ++b) {
            const QByteArray in(1, char(b));
            const QString text = cp->decode(in);
            if (text == QStringLiteral("\uFFFD"))
                continue;
            bool lossless = false;
            QCOMPARE(cp->encode(text, &lossless), in);
            QVERIFY(lossless);
        }
    }
}

void TestCodePage::encodeMarksLoss()
{
    bool lossless = true;
    QCOMPARE(CodePage::forNumber(437)->encode(u"a€b", &lossless), QByteArray("a?b"));
    QVERIFY(!lossless);
}

void TestCodePage::unknownPagesAreRefused()
{
    QVERIFY(!CodePage::forNumber(0));
    QVERIFY(!CodePage::forNumber(-8));
    QVERIFY(!CodePage::forNumber(12345));
}

void TestCodePage::sortOrderNamesRoman8()
{
    const auto cp = CodePage::forSortOrder(u"BLROM800");
    QVERIFY(cp);
    QCOMPARE(cp->number(), 0);
    QCOMPARE(cp->decode(QByteArray("\xc8")), QStringLiteral("à"));
    QVERIFY(!CodePage::forSortOrder(u"ascii"));
}

void TestCodePage::decodesLongMixedText_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("accent"); // a character of the page above 0x7F

    QTest::newRow("437") << 437 << QStringLiteral("ü");
    QTest::newRow("850") << 850 << QStringLiteral("é");
    QTest::newRow("1252 euro") << 1252 << QStringLiteral("€");
    QTest::newRow("1252 latin-1 range") << 1252 << QStringLiteral("ÿ");
    QTest::newRow("866") << 866 << QStringLiteral("Ж");
    QTest::newRow("936") << 936 << QStringLiteral("中");
}

void TestCodePage::decodesLongMixedText()
{
    // ASCII is decoded in runs of eight bytes: put the page's own characters at
    // every position around those runs, alone and in pairs, in texts of many lengths.
    QFETCH(int, page);
    QFETCH(QString, accent);
    const auto cp = CodePage::forNumber(page);
    QVERIFY(cp);
    for (int length = 0; length < 40; ++length) {
        for (int at = 0; at < length; ++at) {
            for (int gap : {0, 1, 7, 8, 9}) {
                QString text(length, QLatin1Char('a'));
                for (int i = 0; i < length; ++i)
                    text[i] = QLatin1Char(char('a' + i % 26));
                text[at] = accent[0];
                if (at + gap + 1 < length && gap > 0)
                    text[at + gap + 1] = accent[0];
                bool lossless = false;
                const QByteArray bytes = cp->encode(text, &lossless);
                QVERIFY(lossless);
                QCOMPARE(cp->decode(bytes), text);
            }
        }
    }
}

void TestCodePage::appendsWhatDecodeGives()
{
    // append() and appendUntilNul() add to the text already there, as decode() would
    // give it; appendUntilNul() stops at a NUL anywhere and never reads beyond what it
    // is told it may (the bytes sit at the very end of a heap block, so the sanitizer
    // build would see a read past them).
    QFETCH(int, page);
    QFETCH(QString, accent);
    const auto cp = CodePage::forNumber(page);
    QVERIFY(cp);
    const QString prefix = QStringLiteral("kept:");
    for (int length = 0; length < 70; ++length) {
        for (int nulAt : {-1, 0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 63}) {
            if (nulAt >= length)
                continue;
            QString text(length, QLatin1Char('a'));
            for (int i = 0; i < length; ++i)
                text[i] = i % 5 == 3 ? accent[0] : QLatin1Char(char('a' + i % 26));
            bool lossless = false;
            QByteArray bytes = cp->encode(text, &lossless);
            QVERIFY(lossless);
            if (nulAt >= 0 && nulAt < bytes.size())
                bytes[nulAt] = '\0';
            const qsizetype n = bytes.size();
            const auto exact = std::make_unique<char[]>(size_t(n));
            std::memcpy(exact.get(), bytes.constData(), size_t(n));
            const char *data = exact.get();
            const auto roomy = std::make_unique<char[]>(size_t(n) + 32);
            std::memcpy(roomy.get(), bytes.constData(), size_t(n));
            std::memset(roomy.get() + n, 'x', 32);

            const qsizetype nul = bytes.indexOf('\0');
            const QString untilNul = cp->decode(bytes.left(nul < 0 ? n : nul));
            QString out = prefix;
            cp->append(data, n, out);
            QCOMPARE(out, prefix + cp->decode(bytes));
            out = prefix;
            cp->appendUntilNul(data, n, n, out);
            QCOMPARE(out, prefix + untilNul);
            out = prefix;
            cp->appendUntilNul(roomy.get(), n, n + 32, out);
            QCOMPARE(out, prefix + untilNul);
        }
    }
}

void TestCodePage::alphaTextEndsAtItsNulWithAnyBytes()
{
    // Every byte value at every place of a 20-byte alpha value, before and after its
    // NUL: what follows the NUL (stale bytes, the next field) never shows.
    for (int page : {437, 1252, 936}) {
        const auto cp = CodePage::forNumber(page);
        QVERIFY(cp);
        for (int at = 0; at < 20; ++at) {
            for (int b = 0; b < 256; ++b) {
                QByteArray bytes("Grid & Table\0\x81\xfe\x93zz\xe9\x80", 20);
                bytes[at] = char(b);
                bytes += QByteArray(16, char(0xE9)); // the next field's bytes
                const qsizetype found = bytes.indexOf('\0');
                const qsizetype length = found < 0 || found > 20 ? 20 : found;
                QString out = QStringLiteral("x");
                cp->appendUntilNul(bytes.constData(), 20, bytes.size(), out);
                QCOMPARE(out, QStringLiteral("x") + cp->decode(bytes.left(length)));
            }
        }
    }
}

void TestCodePage::everyPageReadsAlphaValuesAsItDecodes()
{
    // For every page the engine reads, alpha values of every size a field may have
    // (1 to 256 bytes), with bytes above 0x7F anywhere, a NUL early, late or not at
    // all, and the bytes after the value (the next field) above 0x7F too: the fast
    // path (appendUntilNul, which works on whole chunks and mends the bytes above 0x7F
    // afterwards) gives what decode() gives for the bytes before the NUL, and for the
    // single-byte pages, what decoding each byte on its own gives.
    std::vector<CodePage> pages;
    for (int number = 1; number < 70000; ++number) {
        if (const auto page = CodePage::forNumber(number))
            pages.push_back(*page);
    }
    pages.push_back(*CodePage::forSortOrder(u"BLROM800"));
    QVERIFY(pages.size() > 10);
    QRandomGenerator random(20250101);
    const QString prefix = QStringLiteral("kept:");
    for (const CodePage &page : pages) {
        // Single-byte pages: every pair of bytes above 0x7F is two characters.
        bool singleByte = true;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char pair[2] = {char(b), char(b)};
            singleByte = singleByte && page.decode(pair, 2).size() == 2;
        }
        for (int size = 1; size <= 256; size += size < 40 ? 1 : 13) {
            for (int round = 0; round < 6; ++round) {
                // Mostly ASCII, as table text is, with now and then a byte above 0x7F;
                // in the later rounds, bytes above 0x7F throughout.
                QByteArray bytes(size + 32, Qt::Uninitialized);
                for (char &b : bytes) {
                    const bool high = round >= 4 || random.bounded(8) == 0;
                    b = char(high ? 0x80 + random.bounded(128) : 0x20 + random.bounded(0x5F));
                }
                if (round % 2 == 1)
                    bytes[random.bounded(size)] = '\0';
                if (round == 2)
                    bytes[size - 1] = '\0';
                const qsizetype found = bytes.indexOf('\0');
                const qsizetype length = found < 0 || found > size ? size : found;
                const QString expected = page.decode(bytes.left(length));
                if (singleByte) {
                    QString byByte;
                    for (qsizetype i = 0; i < length; ++i)
                        byByte += page.decode(bytes.constData() + i, 1);
                    QCOMPARE(expected, byByte);
                }
                QString out = prefix;
                page.appendUntilNul(bytes.constData(), size, bytes.size(), out);
                QCOMPARE(out, prefix + expected);
                // With no room to read on, the other way.
                out = prefix;
                page.appendUntilNul(bytes.constData(), size, size, out);
                QCOMPARE(out, prefix + expected);
                out = prefix;
                page.append(bytes.constData(), length, out);
                QCOMPARE(out, prefix + expected);
            }
        }
    }
}

void TestCodePage::widensTheSameEveryWay()
{
    // Memo text is widened 16 bytes at a time (SSE2) or, on processors that have it,
    // 32 at a time (AVX2), the last part of a text as a chunk that overlaps the one
    // before, and only the bytes below the page's sameFrom() through its table. Both
    // ways give what decoding each byte on its own gives, for texts of every length
    // around the chunks' edges, with bytes above 0x7F and NULs at every place; and
    // neither reads past the text's last byte or writes past its last character (both
    // sit at the very end of a heap block, which the sanitizer build watches).
    std::vector<CodePage> pages;
    for (int number = 1; number < 2000; ++number) {
        if (const auto page = CodePage::forNumber(number); page && page->upperHalf())
            pages.push_back(*page);
    }
    pages.push_back(*CodePage::forSortOrder(u"BLROM800"));
    QVERIFY(pages.size() > 10);
    QCOMPARE(CodePage::forNumber(1252)->sameFrom(), 0xA0);
    QCOMPARE(CodePage::forNumber(437)->sameFrom(), 0x100);
    using Widen = void (*)(const uchar *, qsizetype, char16_t *, const char16_t *, int);
    std::vector<std::pair<const char *, Widen>> ways {
        {"baseline", qb::px::widenBytesBaseline}, {"chosen", qb::px::widenBytes}};
    if (qb::px::hasAvx2Widening())
        ways.emplace_back("avx2", qb::px::widenBytesAvx2);
    QRandomGenerator random(20261226);
    for (const CodePage &page : pages) {
        for (int n = 0; n <= 130; ++n) {
            for (int round = 0; round < 4; ++round) {
                auto src = std::make_unique<uchar[]>(size_t(std::max(n, 1)));
                for (int i = 0; i < n; ++i) {
                    // Mostly ASCII; every byte value in the later rounds.
                    const bool any = round >= 2 || random.bounded(6) == 0;
                    src[size_t(i)] = uchar(any ? random.bounded(256) : 0x20 + random.bounded(0x5F));
                }
                if (n > 0 && round % 2 == 1)
                    src[size_t(random.bounded(n))] = 0;
                if (n > 0 && round == 3)
                    src[size_t(n - 1)] = 0x80 + uchar(random.bounded(128));
                // Each byte on its own, through the page's table.
                QString expected;
                for (int i = 0; i < n; ++i) {
                    const uchar b = src[size_t(i)];
                    expected += QChar(b < 0x80 ? char16_t(b) : page.upperHalf()[b - 0x80]);
                }
                for (const auto &[name, widen] : ways) {
                    auto dst = std::make_unique<char16_t[]>(size_t(std::max(n, 1)));
                    widen(src.get(), n, dst.get(), page.upperHalf(), page.sameFrom());
                    const QString got(reinterpret_cast<const QChar *>(dst.get()), n);
                    if (got != expected)
                        QFAIL(qPrintable(QStringLiteral("page %1, %2 bytes, round %3: %4 gives "
                                                        "\"%5\", byte by byte \"%6\"")
                                             .arg(page.number())
                                             .arg(n)
                                             .arg(round)
                                             .arg(QLatin1StringView(name), got, expected)));
                }
            }
        }
    }
    // NULs at every place of a text that spans two 32-byte chunks and a part.
    const CodePage latin = *CodePage::forNumber(1252);
    for (int at = 0; at < 70; ++at) {
        QByteArray bytes(70, 'a');
        for (int i = 0; i < 70; ++i)
            bytes[i] = char(i % 3 == 0 ? 0x80 + i : 0x41 + i % 26);
        bytes[at] = '\0';
        const QString expected = latin.decode(bytes);
        QCOMPARE(expected.size(), 70);
        for (const auto &[name, widen] : ways) {
            std::vector<char16_t> dst(70);
            widen(reinterpret_cast<const uchar *>(bytes.constData()), 70, dst.data(),
                latin.upperHalf(), latin.sameFrom());
            QCOMPARE(QString(reinterpret_cast<const QChar *>(dst.data()), 70), expected);
        }
    }
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
