#include "platform/widgets/FormStorage.h"

#include "platform/settings/IniFile.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

// Coordinates and sizes beyond what any window system here accepts.
constexpr int CoordinateLimit = 32767;
// How much of a restored window must lie on some screen for the user to reach it.
constexpr int MinVisibleWidth = 48;
constexpr int MinVisibleHeight = 24;

std::optional<int> parseInt(QStringView text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

bool onSomeScreen(const QRect &rect)
{
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect visible = rect.intersected(screen->availableGeometry());
        if (visible.width() >= MinVisibleWidth && visible.height() >= MinVisibleHeight)
            return true;
    }
    return false;
}

// The screen a rectangle lands on: the one that shows the most of it.
const QScreen *landingScreen(const QRect &rect)
{
    const QScreen *best = nullptr;
    qint64 bestArea = -1;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect visible = rect.intersected(screen->availableGeometry());
        const qint64 area = visible.isEmpty() ? 0 : qint64(visible.width()) * visible.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

// A stored rectangle larger than the screen it lands on is cut down to that screen's
// available area (a window of 32767 pixels a side takes gigabytes and has its edges out
// of reach), with the window's frame, where the window system has told it, inside the
// area too. One that fits keeps its place, even partly off the screen.
QRect limitedToScreen(QRect rect, const QWidget *form)
{
    const QScreen *screen = landingScreen(rect);
    if (!screen)
        return rect;
    const QRect room = screen->availableGeometry();
    const QRect frame = form->frameGeometry();
    const QRect client = form->geometry();
    const QSize extra = frame.size() - client.size();
    const QPoint offset = client.topLeft() - frame.topLeft();
    if (rect.width() + extra.width() > room.width()) {
        rect.setWidth(room.width() - extra.width());
        rect.moveLeft(room.left() + offset.x());
    }
    if (rect.height() + extra.height() > room.height()) {
        rect.setHeight(room.height() - extra.height());
        rect.moveTop(room.top() + offset.y());
    }
    return rect;
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

TFormStorage::TFormStorage(QWidget *form)
    : m_form(form)
{ }

QString TFormStorage::IniSection() const
{
    if (!m_section.isEmpty())
        return m_section;
    QString name = QString::fromLatin1(m_form->metaObject()->className());
    const qsizetype colons = name.lastIndexOf(u"::");
    if (colons >= 0)
        name = name.mid(colons + 2);
    return name;
}

void TFormStorage::addStoredBool(
    const QString &name, std::function<bool()> get, std::function<void(bool)> set)
{
    StoredProperty p;
    p.name = name;
    p.getBool = std::move(get);
    p.setBool = std::move(set);
    m_props.push_back(std::move(p));
}

void TFormStorage::addStoredText(
    const QString &name, std::function<QString()> get, std::function<void(const QString &)> set)
{
    StoredProperty p;
    p.name = name;
    p.getText = std::move(get);
    p.setText = std::move(set);
    m_props.push_back(std::move(p));
}

QStringList TFormStorage::StoredProps() const
{
    QStringList names;
    for (const StoredProperty &p : m_props)
        names.append(p.name);
    return names;
}

QString TFormStorage::keyForProperty(const QString &name)
{
    QString key = name;
    key.replace(u'.', u'_');
    return key;
}

QString TFormStorage::trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c.unicode() <= 0x20 || c.isSpace(); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QRect> TFormStorage::parseNormPos(QStringView text)
{
    const auto parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        const auto n = parseInt(parts[i]);
        if (!n || *n < -CoordinateLimit || *n > CoordinateLimit)
            return std::nullopt;
        v[i] = *n;
    }
    const int width = v[2] - v[0];
    const int height = v[3] - v[1];
    if (width <= 0 || height <= 0 || width > CoordinateLimit || height > CoordinateLimit)
        return std::nullopt;
    return QRect(v[0], v[1], width, height);
}

void TFormStorage::restorePlacement(const IniFile &ini, const QString &section)
{
    if (const auto normPos = ini.value(section, u"NormPos")) {
        if (const auto rect = parseNormPos(*normPos); rect && onSomeScreen(*rect)) {
            // The normal geometry is set while the window is in the normal state, so that
            // a window maximized below comes back to this rectangle.
            const Qt::WindowStates state = m_form->windowState();
            if (state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
                m_form->setWindowState(Qt::WindowNoState);
            m_form->setGeometry(limitedToScreen(*rect, m_form));
            if (state != Qt::WindowNoState)
                m_form->setWindowState(state);
        }
    }

    const auto showCmd = ini.value(section, u"ShowCmd");
    const auto cmd = showCmd ? parseInt(*showCmd) : std::nullopt;
    if (!cmd)
        return;
    int flags = 0;
    if (const auto f = ini.value(section, u"Flags"))
        flags = parseInt(*f).value_or(0);
    switch (*cmd) {
    case 1:
    case 5:
    case 9:
        m_form->setWindowState(Qt::WindowNoState);
        break;
    case 2:
    case 6:
        m_form->setWindowState(
            (flags & 2) ? Qt::WindowMinimized | Qt::WindowMaximized : Qt::WindowMinimized);
        break;
    case 3:
        m_form->setWindowState(Qt::WindowMaximized);
        break;
    default:
        break;
    }
}

TFormStorage::Outcome TFormStorage::RestoreFormPlacement()
{
    m_restored = true;
    IniFile ini;
    const IniFile::LoadResult loaded = ini.load(m_fileName);
    if (loaded.status == IniFile::LoadResult::Missing)
        return {};
    if (loaded.status == IniFile::LoadResult::Unreadable)
        return {false, loaded.message};

    const QString section = IniSection();
    restorePlacement(ini, section);

    for (const StoredProperty &p : m_props) {
        const auto value = ini.value(section, keyForProperty(p.name));
        if (!value)
            continue;
        const QString text = trimBlanks(*value);
        if (p.setBool) {
            if (text.compare(u"True", Qt::CaseInsensitive) == 0)
                p.setBool(true);
            else if (text.compare(u"False", Qt::CaseInsensitive) == 0)
                p.setBool(false);
        } else if (p.setText && !hasControlCharacter(text)) {
            p.setText(text);
        }
    }
    // A file read in part still gave what it could; saying so tells the user why their
    // settings will not be kept.
    if (loaded.status == IniFile::LoadResult::TooLarge)
        return {false, loaded.message};
    return {};
}

TFormStorage::Outcome TFormStorage::SaveFormPlacement()
{
    IniFile ini;
    const IniFile::LoadResult loaded = ini.load(m_fileName);
    if (!loaded.ok()) {
        // Writing over a file we could not read whole would lose what we did not read.
        return {false, u"The settings were not saved. %1"_s.arg(loaded.message)};
    }

    const QString section = IniSection();
    const Qt::WindowStates state = m_form->windowState();
    const bool minimized = state & Qt::WindowMinimized;
    const bool maximized = state & Qt::WindowMaximized;
    const int flags = (minimized && maximized) ? 2 : 0;
    const int showCmd = minimized ? 2 : maximized ? 3 : 1;
    const QRect normal
        = m_form->normalGeometry().isValid() ? m_form->normalGeometry() : m_form->geometry();

    ini.setValue(section, u"Flags"_s, QString::number(flags));
    ini.setValue(section, u"ShowCmd"_s, QString::number(showCmd));
    ini.setValue(section, u"MinMaxPos"_s, u"-1,-1,-1,-1"_s);
    ini.setValue(section, u"NormPos"_s,
        u"%1,%2,%3,%4"_s.arg(normal.left())
            .arg(normal.top())
            .arg(normal.left() + normal.width())
            .arg(normal.top() + normal.height()));
    for (const StoredProperty &p : m_props) {
        QString text;
        if (p.getBool)
            text = p.getBool() ? u"True"_s : u"False"_s;
        else if (p.getText)
            text = trimBlanks(p.getText());
        ini.setValue(section, keyForProperty(p.name), text);
    }

    const IniFile::SaveResult saved = ini.save(m_fileName);
    return {saved.ok, saved.message};
}

} // namespace qb
