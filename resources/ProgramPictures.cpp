#include "resources/ProgramPictures.h"

using namespace Qt::StringLiterals;

namespace qb {

QStringList programGifNames()
{
    return {u"splash"_s, u"logo"_s, u"DOWNLOAD"_s, u"SCAN"_s};
}

QStringList programGlyphNames()
{
    return {u"UpdateDB"_s, u"Print"_s, u"Preview"_s, u"Find"_s, u"Filter"_s, u"Sort"_s,
        u"Download"_s, u"CheckFile"_s};
}

QList<int> programIconSizes()
{
    return {16, 22, 24, 32, 48, 64, 128, 256};
}

} // namespace qb
