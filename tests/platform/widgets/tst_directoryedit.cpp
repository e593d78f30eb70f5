#include "platform/widgets/DirectoryEdit.h"

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// Answers the folder box's questions from a script and notes what it was asked.
class ScriptedDialog final : public FolderDialog
{
public:
    QStringList folders; // the user's choices in turn; a null string cancels
    bool agreeToCreate = false;
    // Gets one entry per opening, cancelled or not, so its size also tells how often the dialog
    // was opened.
    QStringList startFolders;
    QStringList createQuestions;
    QStringList errors;

    std::optional<QString> chooseFolder(QWidget *, const QString &, const QString &start) override
    {
        startFolders.append(start);
        // An exhausted script acts as a cancel, so tests that only care whether the dialog opens
        // need no answers.
        if (folders.isEmpty())
            return std::nullopt;
        const QString answer = folders.takeFirst();
        // Only a null string cancels; an empty but non-null one would be returned as a choice.
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
    bool confirmCreate(QWidget *, const QString &folder) override
    {
        createQuestions.append(folder);
        return agreeToCreate;
    }
    void reportError(QWidget *, const QString &message) override { errors.append(message); }
};

} // namespace

class TestDirectoryEdit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void typingMode();
    void dialogOnlyMode();
    void choices_data();
    void choices();
    void keysOpenTheDialog_data();
    void keysOpenTheDialog();
    void startsInTheCurrentFolder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDirectoryEdit::init()
{
    // QtTest calls init before each test function and each data row, so folders made by one row
    // are not there for the next. Replacing the pointer deletes the previous QTemporaryDir, which
    // removes its folder from disk.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDirectoryEdit::typingMode()
{
    // Declared before the box, so it is destroyed after it and the pointer given to the box stays
    // valid for the box's whole life.
    ScriptedDialog dialog;
    TDirectoryEdit box;
    box.setFolderDialog(&dialog);
    box.setText(u"C:\\"_s);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy changed(&box, &TDirectoryEdit::textChanged);

    // With the old text selected, the first typed character replaces it instead of adding to it.
    box.lineEdit()->selectAll();
    QTest::keyClicks(box.lineEdit(), u"/srv/files"_s);
    QCOMPARE(box.Text(), u"/srv/files"_s);
    // Typing arrives key by key, so the number of signals is left open.
    QVERIFY(changed.size() > 0);
    QVERIFY(dialog.startFolders.isEmpty());

    // A folder that does not exist is taken when it may be typed anyway.
    dialog.folders.append(m_dir->filePath(u"later"_s));
    QTest::mouseClick(box.browseButton(), Qt::LeftButton);
    QCOMPARE(dialog.startFolders.size(), 1);
    QCOMPARE(box.Text(), m_dir->filePath(u"later"_s));
    QVERIFY(dialog.errors.isEmpty());
}

void TestDirectoryEdit::dialogOnlyMode()
{
    ScriptedDialog dialog;
    TDirectoryEdit box;
    box.setFolderDialog(&dialog);
    box.setMode(TDirectoryEdit::Mode::DialogOnly);
    box.setText(u"C:\\"_s);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.lineEdit()->isReadOnly());

    QTest::keyClicks(box.lineEdit(), u"abc"_s);
    // The keys go straight to the line edit, and being read-only it must drop them.
    QCOMPARE(box.Text(), u"C:\\"_s);

    dialog.folders.append(m_dir->path());
    QTest::mouseClick(box.browseButton(), Qt::LeftButton);
    QCOMPARE(box.Text(), QDir::toNativeSeparators(m_dir->path()));
}

void TestDirectoryEdit::choices_data()
{
    QTest::addColumn<bool>("dialogOnly");
    QTest::addColumn<bool>("allowCreate");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<QString>("chosen"); // relative to the temporary folder; "-" cancels
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("existsAfter");

    // The last column is not compared for a cancel, as there is no chosen path to look for.
    QTest::newRow("cancel") << true << true << true << u"-"_s << false << false << false << false;
    QTest::newRow("existing folder")
        << true << false << false << u"have"_s << true << false << false << true;
    // The slash must be gone from the box's text: the expected value is the cleaned path, ending
    // in "have".
    QTest::newRow("existing folder, trailing slash")
        << true << false << false << u"have/"_s << true << false << false << true;
    // Neither "new" nor "deeper" exists, so one agreement has to create both levels.
    QTest::newRow("new folder, created after asking")
        << true << true << true << u"new/deeper"_s << true << true << false << true;
    QTest::newRow("new folder, refused")
        << true << true << false << u"new"_s << false << true << false << false;
    QTest::newRow("new folder, creating not allowed")
        << true << false << true << u"new"_s << false << false << true << false;
    // The path exists but is not a folder, so the error comes without an offer to create it.
    QTest::newRow("a file is no folder")
        << true << true << true << u"file.txt"_s << false << false << true << true;
    // This path does not exist, so the question is asked and agreed to. Creation then fails
    // because the parent is a file, which must give an error and leave the text alone.
    QTest::newRow("cannot be created under a file")
        << true << true << true << u"file.txt/sub"_s << false << true << true << false;
    // Creating is not allowed here, yet there is no error: in typing mode a missing folder is
    // accepted as text and the disk is not touched.
    QTest::newRow("typing mode takes a new folder without making it")
        << false << false << true << u"new"_s << true << false << false << false;
}

void TestDirectoryEdit::choices()
{
    QFETCH(bool, dialogOnly);
    QFETCH(bool, allowCreate);
    QFETCH(bool, agree);
    QFETCH(QString, chosen);
    QFETCH(bool, taken);
    QFETCH(bool, asked);
    QFETCH(bool, error);
    QFETCH(bool, existsAfter);

    QVERIFY(QDir(m_dir->path()).mkdir(u"have"_s));
    QFile file(m_dir->filePath(u"file.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    ScriptedDialog dialog;
    dialog.agreeToCreate = agree;
    // The "-" of the table becomes the null string that the scripted dialog treats as a cancel.
    if (chosen == u"-")
        dialog.folders.append(QString());
    else
        dialog.folders.append(m_dir->filePath(chosen));
    TDirectoryEdit box;
    box.setFolderDialog(&dialog);
    box.setMode(dialogOnly ? TDirectoryEdit::Mode::DialogOnly : TDirectoryEdit::Mode::Typing);
    box.setAllowCreate(allowCreate);
    box.setText(u"C:\\"_s);

    // Called directly, so the box need not be shown. The result tells whether a folder was taken.
    const bool changed = box.browse();
    // Built the way the box should show it: "have/" gives the temporary path plus "have". For "-"
    // the value is meaningless, but it is not used, since such a row takes nothing.
    const QString expected = QDir::toNativeSeparators(QDir::cleanPath(m_dir->filePath(chosen)));
    QCOMPARE(changed, taken);
    QCOMPARE(box.Text(), taken ? expected : u"C:\\"_s);
    QCOMPARE(!dialog.createQuestions.isEmpty(), asked);
    QCOMPARE(!dialog.errors.isEmpty(), error);
    if (chosen != u"-")
        QCOMPARE(QFileInfo::exists(expected), existsAfter);
}

void TestDirectoryEdit::keysOpenTheDialog_data()
{
    QTest::addColumn<bool>("dialogOnly");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");

    const int none = Qt::NoModifier;
    QTest::newRow("F4") << false << int(Qt::Key_F4) << none << true;
    QTest::newRow("Alt+Down") << false << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
    QTest::newRow("Space types in typing mode") << false << int(Qt::Key_Space) << none << false;
    QTest::newRow("Space in dialog-only mode") << true << int(Qt::Key_Space) << none << true;
    QTest::newRow("Return in dialog-only mode") << true << int(Qt::Key_Return) << none << true;
    // The keypad key has its own code and carries KeypadModifier, so handling that accepts only
    // Key_Return, or only keys without modifiers, would miss it.
    QTest::newRow("keypad Enter in dialog-only mode")
        << true << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("a letter opens nothing") << true << int(Qt::Key_A) << none << false;
}

void TestDirectoryEdit::keysOpenTheDialog()
{
    QFETCH(bool, dialogOnly);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);

    ScriptedDialog dialog;
    TDirectoryEdit box;
    box.setFolderDialog(&dialog);
    box.setMode(dialogOnly ? TDirectoryEdit::Mode::DialogOnly : TDirectoryEdit::Mode::Typing);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setFocus();
    // Focus given to the box must land in its line edit, which is where the key is sent next.
    QCOMPARE(QApplication::focusWidget(), box.lineEdit());
    QTest::keyClick(box.lineEdit(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The script is empty, so an opened dialog cancels at once, but its start folder has been
    // recorded by then.
    QCOMPARE(dialog.startFolders.size(), opens ? 1 : 0);
}

void TestDirectoryEdit::startsInTheCurrentFolder()
{
    ScriptedDialog dialog;
    TDirectoryEdit box;
    box.setFolderDialog(&dialog);
    box.setText(m_dir->path());
    // Nothing is scripted, so both calls to browse cancel and only the start folders matter. The
    // expected list also fixes their order: the box's own folder, then home.
    box.browse();
    box.setText(u"C:\\"_s); // not a folder here: the dialog starts at home
    box.browse();
    QCOMPARE(dialog.startFolders, (QStringList {m_dir->path(), QDir::homePath()}));
    QCOMPARE(box.browseButton()->accessibleName(), u"Browse for a folder"_s);
    QCOMPARE(box.lineEdit()->accessibleName(), u"Folder"_s);
}

QTEST_MAIN(TestDirectoryEdit)
#include "tst_directoryedit.moc"
