#include "platform/widgets/DirectoryEdit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qb {

std::optional<QString> QtFolderDialog::chooseFolder(
    QWidget *parent, const QString &caption, const QString &startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(
        parent, caption, startFolder, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

bool QtFolderDialog::confirmCreate(QWidget *parent, const QString &folder)
{
    return QMessageBox::question(parent, QObject::tr("Create folder"),
               QObject::tr("The folder %1 does not exist. Create it?").arg(folder),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

void QtFolderDialog::reportError(QWidget *parent, const QString &message)
{
    QMessageBox::warning(parent, QObject::tr("Folder"), message);
}

TDirectoryEdit::TDirectoryEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);

    m_edit->setAccessibleName(tr("Folder"));
    m_edit->installEventFilter(this);
    m_button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_button->setToolTip(tr("Browse for a folder"));
    m_button->setAccessibleName(tr("Browse for a folder"));
    m_button->setFocusPolicy(Qt::TabFocus);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    m_dialogTitle = tr("Select a folder");

    connect(m_button, &QToolButton::clicked, this, [this] { browse(); });
    connect(m_edit, &QLineEdit::textChanged, this, &TDirectoryEdit::textChanged);
}

TDirectoryEdit::~TDirectoryEdit() = default;

QString TDirectoryEdit::Text() const
{
    return m_edit->text();
}

void TDirectoryEdit::setText(const QString &text)
{
    m_edit->setText(text);
}

void TDirectoryEdit::setMode(Mode mode)
{
    m_mode = mode;
    m_edit->setReadOnly(mode == Mode::DialogOnly);
}

void TDirectoryEdit::setFolderDialog(FolderDialog *dialog)
{
    m_dialog = dialog ? dialog : &m_desktopDialog;
}

bool TDirectoryEdit::browse()
{
    const QString current = Text().trimmed();
    const QString start = QFileInfo(current).isDir() ? current : QDir::homePath();
    const std::optional<QString> chosen = m_dialog->chooseFolder(this, m_dialogTitle, start);
    if (!chosen || chosen->trimmed().isEmpty())
        return false;
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(chosen->trimmed()));

    if (!QFileInfo(folder).isDir()) {
        if (QFileInfo::exists(folder)) {
            m_dialog->reportError(this, tr("%1 is a file, not a folder.").arg(folder));
            return false;
        }
        if (m_allowCreate) {
            if (!m_dialog->confirmCreate(this, folder))
                return false;
            if (!QDir().mkpath(folder)) {
                m_dialog->reportError(this,
                    tr("The folder %1 could not be created. Check that the place exists and "
                       "that you may write there.")
                        .arg(folder));
                return false;
            }
        } else if (m_mode == Mode::DialogOnly) {
            m_dialog->reportError(this, tr("The folder %1 does not exist.").arg(folder));
            return false;
        }
    }
    if (folder == Text())
        return false;
    setText(folder);
    return true;
}

bool TDirectoryEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool opensAlways = key->key() == Qt::Key_F4
            || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier));
        const bool opensReadOnly = m_mode == Mode::DialogOnly
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return
                || key->key() == Qt::Key_Enter);
        if (opensAlways || opensReadOnly) {
            browse();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qb
