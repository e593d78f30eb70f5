#pragma once

#include <memory>
#include <zip.h>

namespace qb::zip {

// Owners of libzip's handles. An archive is only ever read, so it is discarded,
// never closed with zip_close (which would try to write changes back).
struct ZipArchiveDiscard
{
    void operator()(zip_t *archive) const noexcept { zip_discard(archive); }
};

struct ZipFileClose
{
    void operator()(zip_file_t *file) const noexcept { zip_fclose(file); }
};

using ZipArchivePtr = std::unique_ptr<zip_t, ZipArchiveDiscard>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

} // namespace qb::zip
