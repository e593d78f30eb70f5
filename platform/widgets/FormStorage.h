#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace qb {

class IniFile;

// The settings storage of a window: its placement and a list of stored properties, kept
// in one section of an INI file named after the window's class ("TForm1").
//
// The keys of the section, in the order in which they are first written:
//   Flags      0, or 2 when the window is minimized from the maximized state (it then
//              comes back maximized)
//   ShowCmd    1 normal, 2 minimized, 3 maximized (read: 1, 5, 9 normal; 2, 6 minimized;
//              3 maximized; any other value keeps the layout's state)
//   MinMaxPos  "-1,-1,-1,-1": the desktop here has no positions for a minimized or
//              maximized window; the key is written for the file's sake and not read
//   NormPos    left, top, right, bottom of the window's normal geometry (right and bottom
//              one past the last pixel, as in a Windows rectangle)
// then one key per stored property, "Component_Property", in the order of registration.
// Booleans are "True" and "False"; texts are trimmed of blanks at both ends when written
// and when read. Every stored property is written, also when empty.
//
// A missing file or key keeps what the window's layout gave. So does a value that cannot
// be right: a number that does not parse or is out of range, a NormPos whose rectangle
// is empty, huge or off every screen, a boolean other than True or False, a text with
// control characters in it. Keys and sections that the storage does not manage are left
// as the file holds them.
//
// The caller wires the window: RestoreFormPlacement() each time the window is shown,
// SaveFormPlacement() when it is allowed to close (and, failing that, when it is
// destroyed, provided restoredOnce()). Owned by the window it serves; GUI thread only.
class TFormStorage
{
public:
    explicit TFormStorage(QWidget *form);

    // The settings file ("<ExePath>Qb.ini").
    QString IniFileName() const { return m_fileName; }
    void setIniFileName(const QString &fileName) { m_fileName = fileName; }

    // The section's name: the window's class name without any namespace, unless set.
    QString IniSection() const;
    void setIniSection(const QString &section) { m_section = section; }

    // Registers a stored property, named "Component.Property" (for instance
    // "BWCCRadioButton1.Checked"); its key is the name with "_" for ".".
    void addStoredBool(
        const QString &name, std::function<bool()> get, std::function<void(bool)> set);
    void addStoredText(const QString &name, std::function<QString()> get,
        std::function<void(const QString &)> set);
    // The registered names, in order.
    QStringList StoredProps() const;
    static QString keyForProperty(const QString &name);

    struct Outcome
    {
        bool ok = true;
        QString message; // when !ok: what went wrong and what to do
    };

    // Reads the file and applies the placement and every stored property found in it.
    // A file that cannot be read changes nothing and is reported; a missing one is not.
    Outcome RestoreFormPlacement();
    // Writes the placement and every stored property, keeping the rest of the file.
    Outcome SaveFormPlacement();
    // True once RestoreFormPlacement() has run, whatever it found.
    bool restoredOnce() const { return m_restored; }

    // Parses "%d,%d,%d,%d" as a NormPos rectangle: nullopt unless there are exactly four
    // integers in range and the rectangle has a sensible size.
    static std::optional<QRect> parseNormPos(QStringView text);
    // Trims blanks (and any other character up to U+0020) from both ends of a text.
    static QString trimBlanks(const QString &text);

private:
    struct StoredProperty
    {
        QString name;
        std::function<bool()> getBool;
        std::function<void(bool)> setBool;
        std::function<QString()> getText;
        std::function<void(const QString &)> setText;
    };

    void restorePlacement(const IniFile &ini, const QString &section);

    QWidget *m_form;
    QString m_fileName;
    QString m_section;
    std::vector<StoredProperty> m_props;
    bool m_restored = false;
};

} // namespace qb
