#include "platform/tables/PxBlobFile.h"

namespace qb::px {
namespace {

constexpr qint64 kUnit = 4096;
constexpr quint8 kBlobBlock = 2;
constexpr quint8 kSubAllocatedBlock = 3;
constexpr quint8 kOwnBlockIndex = 0xFF; // the value owns a type-2 block
constexpr int kSlots = 64;
constexpr qint64 kSlotTable = 12; // offset of the slot table in a type-3 block
constexpr qint64 kSlotSize = 5;
constexpr qint64 kBlobDataOffset = 9; // data offset in a type-2 block

} // namespace

Result<QByteArrayView> PxBlobFile::find(quint32 offsetAndIndex, quint32 length) const
{
    QString problem;
    if (const uchar *data = locate(offsetAndIndex, length, &problem))
        return QByteArrayView(data, length);
    return makeError(Error::Format, problem);
}

const uchar *PxBlobFile::locate(quint32 offsetAndIndex, quint32 length, QString *problem) const
{
    const auto broken = [problem](const auto &what) -> const uchar * {
        if (problem)
            *problem = what();
        return nullptr;
    };
    const qint64 offset = offsetAndIndex & 0xFFFFFF00u;
    const int index = int(offsetAndIndex & 0xFFu);
    // Messages are made only on failure: this runs once per value read.
    const auto whereText
        = [&] { return QStringLiteral("block 0x%1 of %2").arg(offset, 0, 16).arg(m_label); };

    if (offset == 0 || offset % kUnit != 0)
        return broken([&] {
            return QStringLiteral("it points at offset 0x%1 of %2, which is no block start")
                .arg(offset, 0, 16)
                .arg(m_label);
        });
    if (!m_bytes.has(offset, 3))
        return broken([&] {
            return QStringLiteral("it points at offset 0x%1, past the end of %2 (%3 bytes)")
                .arg(offset, 0, 16)
                .arg(m_label)
                .arg(m_bytes.size());
        });
    const quint8 type = m_bytes.u8(offset);
    const qint64 blockSize = qint64(m_bytes.u16(offset + 1)) * kUnit;

    if (index == kOwnBlockIndex) {
        if (type != kBlobBlock)
            return broken([&] {
                return QStringLiteral("%1 should hold one value (type 2) but has type %2")
                    .arg(whereText())
                    .arg(type);
            });
        if (!m_bytes.has(offset, kBlobDataOffset))
            return broken([&] { return QStringLiteral("%1 is cut short").arg(whereText()); });
        const quint32 stored = m_bytes.u32(offset + 3);
        if (stored != length)
            return broken([&] {
                return QStringLiteral("%1 holds %2 bytes where the record states %3")
                    .arg(whereText())
                    .arg(stored)
                    .arg(length);
            });
        if (kBlobDataOffset + qint64(length) > blockSize)
            return broken([&] {
                return QStringLiteral("the %1 bytes of %2 do not fit into the block")
                    .arg(length)
                    .arg(whereText());
            });
        if (!m_bytes.has(offset + kBlobDataOffset, length))
            return broken([&] {
                return QStringLiteral("%1 runs past the end of the file").arg(whereText());
            });
        return m_bytes.at(offset + kBlobDataOffset);
    }

    if (index >= kSlots)
        return broken([&] {
            return QStringLiteral("it names slot %1 of %2 (slots are 0 to %3)")
                .arg(index)
                .arg(whereText())
                .arg(kSlots - 1);
        });
    if (type != kSubAllocatedBlock)
        return broken([&] {
            return QStringLiteral("%1 should hold shared slots (type 3) but has type %2")
                .arg(whereText())
                .arg(type);
        });
    const qint64 slot = offset + kSlotTable + kSlotSize * index;
    if (!m_bytes.has(slot, kSlotSize))
        return broken([&] { return QStringLiteral("%1 is cut short").arg(whereText()); });
    const quint8 start16 = m_bytes.u8(slot);
    const quint8 units16 = m_bytes.u8(slot + 1);
    const quint8 lastUnit = m_bytes.u8(slot + 4);
    if (start16 == 0)
        return broken(
            [&] { return QStringLiteral("slot %1 of %2 is free").arg(index).arg(whereText()); });
    if (units16 == 0 || lastUnit == 0 || lastUnit > 16)
        return broken([&] {
            return QStringLiteral("slot %1 of %2 states no valid length")
                .arg(index)
                .arg(whereText());
        });
    const qint64 stored = (qint64(units16) - 1) * 16 + lastUnit;
    if (stored != qint64(length))
        return broken([&] {
            return QStringLiteral("slot %1 of %2 holds %3 bytes where the record states %4")
                .arg(index)
                .arg(whereText())
                .arg(stored)
                .arg(length);
        });
    const qint64 data = 16 * qint64(start16);
    if (data + stored > blockSize)
        return broken([&] {
            return QStringLiteral("slot %1 of %2 reaches past its block")
                .arg(index)
                .arg(whereText());
        });
    if (!m_bytes.has(offset + data, stored))
        return broken([&] {
            return QStringLiteral("slot %1 of %2 runs past the end of the file")
                .arg(index)
                .arg(whereText());
        });
    return m_bytes.at(offset + data);
}

} // namespace qb::px
