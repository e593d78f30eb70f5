// Feeds arbitrary bytes to the settings file reader. Whatever the bytes, reading must not
// crash, writing back must be stable (a second round changes nothing), a value set must
// read back as set (less line breaks), and the window rectangle parser must only accept
// sensible rectangles.
#include "platform/settings/IniFile.h"
#ifdef QB_FUZZ_WINDOW_PLACEMENT
#include "platform/widgets/FormStorage.h"
#endif

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    qb::IniFile ini = qb::IniFile::fromBytes(bytes);
    const QByteArray once = ini.toBytes();
    if (qb::IniFile::fromBytes(once).toBytes() != once)
        std::abort();

    for (const QString &section : ini.sections()) {
        for (const QString &key : ini.keys(section)) {
            if (!ini.value(section, key).has_value())
                std::abort();
        }
    }

    // Set a value into the first section (or a new one) from the input's own text.
    const QString text = QString::fromUtf8(bytes.left(64));
    const QStringList sections = ini.sections();
    const QString section = sections.isEmpty() ? u"TForm1"_s : sections.first();
    if (ini.setValue(section, u"DownDir_Text"_s, text)) {
        QString expected = text;
        for (QChar &c : expected) {
            if (c == u'\n' || c == u'\r' || c == u'\0')
                c = u' ';
        }
        const qb::IniFile again = qb::IniFile::fromBytes(ini.toBytes());
        const auto value = again.value(section, u"DownDir_Text");
        if (!value || *value != expected)
            std::abort();
    }

#ifdef QB_FUZZ_WINDOW_PLACEMENT
    // The window placement's parser lives with the settings storage of the windows.
    if (const auto rect = qb::TFormStorage::parseNormPos(QString::fromUtf8(bytes))) {
        if (rect->width() <= 0 || rect->height() <= 0 || rect->width() > 32767
            || rect->height() > 32767)
            std::abort();
    }
#endif
    return 0;
}
