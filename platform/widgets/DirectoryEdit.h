#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QToolButton;

namespace qb {

// What the folder box asks the user: the folder dialog, the question whether to make a
// folder that does not exist, and the report of a folder that could not be made. The
// program uses QtFolderDialog; tests give answers of their own.
class FolderDialog
{
public:
    virtual ~FolderDialog() = default;
    // The folder the user chose, or nullopt when the dialog was cancelled.
    virtual std::optional<QString> chooseFolder(
        QWidget *parent, const QString &caption, const QString &startFolder)
        = 0;
    // True when the user agrees to make the folder.
    virtual bool confirmCreate(QWidget *parent, const QString &folder) = 0;
    virtual void reportError(QWidget *parent, const QString &message) = 0;
};

// The desktop's folder dialog and message boxes.
class QtFolderDialog final : public FolderDialog
{
public:
    std::optional<QString> chooseFolder(
        QWidget *parent, const QString &caption, const QString &startFolder) override;
    bool confirmCreate(QWidget *parent, const QString &folder) override;
    void reportError(QWidget *parent, const QString &message) override;
};

// The folder box: an edit field with a browse button that opens a folder dialog.
//
// Two modes. Typing: the field takes typed text as well (the check dialog's scan root).
// DialogOnly: the field is read-only and its folder changes only through the dialog (the
// download folder); with AllowCreate, a folder name typed into the dialog that does not
// exist yet is made after the user agrees. A folder that does not exist is otherwise
// taken only in Typing mode.
//
// Keyboard: the browse button and, in DialogOnly mode, Space, Enter or Return in the
// field open the dialog; F4 and Alt+Down open it in either mode. The box hands its focus
// to the field, so a label's accelerator (setBuddy) reaches it. GUI thread only.
class TDirectoryEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE setText NOTIFY textChanged)

public:
    enum class Mode { Typing, DialogOnly };

    explicit TDirectoryEdit(QWidget *parent = nullptr);
    ~TDirectoryEdit() override;

    QString Text() const;
    void setText(const QString &text);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    bool AllowCreate() const { return m_allowCreate; }
    void setAllowCreate(bool allow) { m_allowCreate = allow; }
    QString DialogTitle() const { return m_dialogTitle; }
    void setDialogTitle(const QString &title) { m_dialogTitle = title; }

    // The dialog seam; not owned, must outlive the box. nullptr gives back the desktop's.
    void setFolderDialog(FolderDialog *dialog);

    // Opens the folder dialog and takes the folder chosen. Returns true when the text
    // changed.
    bool browse();

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *browseButton() const { return m_button; }

signals:
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
    Mode m_mode = Mode::Typing;
    bool m_allowCreate = false;
    QString m_dialogTitle;
    QtFolderDialog m_desktopDialog;
    FolderDialog *m_dialog = &m_desktopDialog;
};

} // namespace qb
