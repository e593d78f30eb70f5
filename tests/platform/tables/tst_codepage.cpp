#include "CodePage.h"

#include <QtTest>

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

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
