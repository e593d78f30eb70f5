#include "platform/tables/PxType.h"

namespace qb {
namespace {

struct Entry
{
    PxType type;
    char letter;
};

constexpr Entry kTypes[] = {
    {PxType::Alpha, 'A'},
    {PxType::Date, 'D'},
    {PxType::Short, 'S'},
    {PxType::Long, 'I'},
    {PxType::Currency, '$'},
    {PxType::Number, 'N'},
    {PxType::Logical, 'L'},
    {PxType::Memo, 'M'},
    {PxType::Blob, 'B'},
    {PxType::FmtMemo, 'F'},
    {PxType::Ole, 'O'},
    {PxType::Graphic, 'G'},
    {PxType::Time, 'T'},
    {PxType::Timestamp, '@'},
    {PxType::AutoInc, '+'},
    {PxType::Bcd, '#'},
    {PxType::Bytes, 'Y'},
};

} // namespace

std::optional<PxType> pxTypeFromCode(quint8 code)
{
    for (const Entry &e : kTypes) {
        if (quint8(e.type) == code)
            return e.type;
    }
    return std::nullopt;
}

std::optional<PxType> pxTypeFromLetter(char letter)
{
    for (const Entry &e : kTypes) {
        if (e.letter == letter)
            return e.type;
    }
    return std::nullopt;
}

char pxTypeLetter(PxType type)
{
    for (const Entry &e : kTypes) {
        if (e.type == type)
            return e.letter;
    }
    return '?';
}

} // namespace qb
