/*
 * Names the data types a table field reports and maps each Paradox storage type onto one of them.
 * fieldTypeOf() is a constexpr switch with no default case, so a compiler that warns about
 * unhandled enumerators can point out a PxType that has no mapping. The mapping does not yield
 * ftWord, ftVarBytes, ftDBaseOle or ftTypedBinary.
 */
#pragma once

#include "platform/tables/PxType.h"

// The data types a field of a table object reports, by the names the program uses.
enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
};

// The data type of a Paradox field type.
constexpr TFieldType fieldTypeOf(qb::PxType t)
{
    using qb::PxType;
    switch (t) {
    case PxType::Alpha:
        return ftString;
    case PxType::Date:
        return ftDate;
    case PxType::Short:
        return ftSmallint;
    case PxType::Long:
        return ftInteger;
    case PxType::Currency:
        return ftCurrency;
    case PxType::Number:
        return ftFloat;
    case PxType::Logical:
        return ftBoolean;
    case PxType::Memo:
        return ftMemo;
    case PxType::Blob:
        return ftBlob;
    case PxType::FmtMemo:
        return ftFmtMemo;
    case PxType::Ole:
        return ftParadoxOle;
    case PxType::Graphic:
        return ftGraphic;
    case PxType::Time:
        return ftTime;
    case PxType::Timestamp:
        return ftDateTime;
    case PxType::AutoInc:
        return ftAutoInc;
    case PxType::Bcd:
        return ftBCD;
    case PxType::Bytes:
        return ftBytes;
    }
    // Reached only for a value outside the enumerators listed above, for example an integer cast
    // to PxType.
    return ftUnknown;
}
