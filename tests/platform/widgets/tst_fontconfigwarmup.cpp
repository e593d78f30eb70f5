#include "platform/widgets/FontconfigWarmUp.h"
#include "platform/widgets/WindowLook.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScopeGuard>
#include <QTextStream>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What a program gets of the fonts: the faces that stand in for those the layouts
// name, at their sizes, and how wide a line of the grid's is set.
int reportFonts(int argc, char **argv, const QString &how)
{
    std::optional<qb::FontconfigWarmUp> warmUp;
    if (how != u"cold")
        warmUp.emplace();
    QApplication app(argc, argv);
    // "looking up": the same fonts are looked up on the warm-up's thread while this
    // one asks for them.
    qb::installFontStandIns();
    if (how == u"looking up")
        warmUp->thenLookUp([] {
            for (const QFont &font : {qb::msSansSerif(), QFont(u"Arial"_s)})
                QFontMetrics(font).horizontalAdvance(u"SWAG9712.ZIP"_s);
        });
    const auto finish = qScopeGuard([&warmUp] {
        if (warmUp)
            warmUp->finish();
    });
    // "racing": the first font is asked for while the warm-up may still run, without
    // waiting for it, as any code that has fonts before the windows' font would.
    const int families = how == u"racing" ? int(QFontDatabase::families().size()) : -1;
    QTextStream out(stdout);
    for (const QFont &font : {qb::msSansSerif(), QFont(u"Arial"_s), QFont(u"Courier New"_s),
             QFont(u"Times New Roman"_s)}) {
        const QFontInfo info(font);
        out << info.family() << ' ' << info.pixelSize() << ' '
            << QFontMetrics(font).horizontalAdvance(u"SWAG9712.ZIP  Delphi 2.0 components"_s)
            << '\n';
    }
    out << QFontDatabase::families().size() << '\n';
    if (families >= 0 && families != QFontDatabase::families().size())
        return 3;
    return 0;
}

// The report of a child run of this program. fork and exec rather than QProcess: the
// thread sanitizer follows a plain fork, not the clone QProcess starts children with.
QByteArray fontsAsReported(const QString &how)
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray mode = how.toUtf8();
    int out[2];
    if (::pipe(out) != 0)
        return "failed: no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "failed: no fork";
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const char *args[] = {program.constData(), "--report", mode.constData(), nullptr};
        ::execv(program.constData(), const_cast<char **>(args));
        ::_exit(127);
    }
    ::close(out[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            report.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "failed: exit status " + QByteArray::number(status) + "\n" + report;
    return report;
}

} // namespace

class TestFontconfigWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void sameFontsAsWithout_data();
    void sameFontsAsWithout();
    void awaitWithoutAWarmUp();
};

// fontconfig read on a thread while Qt starts gives the program the fonts it gets
// without that, also when a font is asked for while the thread still reads, and when
// the thread looks up the same fonts meanwhile.
void TestFontconfigWarmUp::sameFontsAsWithout_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("warm") << u"warm"_s;
    QTest::newRow("racing") << u"racing"_s;
    QTest::newRow("looking up") << u"looking up"_s;
}

void TestFontconfigWarmUp::sameFontsAsWithout()
{
    QFETCH(QString, how);
    const QByteArray cold = fontsAsReported(u"cold"_s);
    QVERIFY2(!cold.startsWith("failed"), cold.constData());
    QCOMPARE(cold.count('\n'), 5);
    QCOMPARE(fontsAsReported(how), cold);
}

// Waiting when none runs, and after one has ended, returns at once.
void TestFontconfigWarmUp::awaitWithoutAWarmUp()
{
    qb::FontconfigWarmUp::await();
    {
        qb::FontconfigWarmUp warmUp;
        qb::FontconfigWarmUp::await();
        qb::FontconfigWarmUp::await();
        // A lookup given after the end is not run.
        warmUp.finish();
        bool ran = false;
        warmUp.thenLookUp([&ran] { ran = true; });
        warmUp.finish();
        QVERIFY(!ran);
    }
    qb::FontconfigWarmUp::await();
    QVERIFY(!QFontDatabase::families().isEmpty());
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--report") == 0)
        return reportFonts(argc, argv, QString::fromLatin1(argv[2]));
    QApplication app(argc, argv);
    TestFontconfigWarmUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fontconfigwarmup.moc"
