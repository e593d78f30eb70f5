#pragma once

#include <QtGlobal>

#include <optional>

namespace qb {

// The field types of a Paradox table, by the type byte stored in the header.
// The letters are those Paradox itself shows (A, D, S, ...).
enum class PxType : quint8 {
    Alpha = 0x01, // A: text of 1..255 bytes
    Date = 0x02, // D
    Short = 0x03, // S: 16-bit integer
    Long = 0x04, // I: 32-bit integer
    Currency = 0x05, // $
    Number = 0x06, // N: double
    Logical = 0x09, // L
    Memo = 0x0C, // M
    Blob = 0x0D, // B
    FmtMemo = 0x0E, // F: formatted memo
    Ole = 0x0F, // O
    Graphic = 0x10, // G
    Time = 0x14, // T
    Timestamp = 0x15, // @
    AutoInc = 0x16, // +
    Bcd = 0x17, // #
    Bytes = 0x18, // Y
};

// The type for a header's type byte, or nothing for a byte no Paradox version writes.
std::optional<PxType> pxTypeFromCode(quint8 code);
std::optional<PxType> pxTypeFromLetter(char letter);
char pxTypeLetter(PxType type);

// Memo, blob, formatted memo, OLE and graphic fields: a leader in the record and
// the rest in the .MB file.
constexpr bool pxIsBlob(PxType t)
{
    return t == PxType::Memo || t == PxType::Blob || t == PxType::FmtMemo || t == PxType::Ole
        || t == PxType::Graphic;
}

} // namespace qb
