#include "ProgramPictures.h"

using namespace Qt::StringLiterals;

namespace qb {

QStringList programGifNames()
{
    return {u"splash"_s, u"logo"_s, u"DOWNLOAD"_s, u"SCAN"_s};
}

} // namespace qb
