#pragma once

#include "platform/zip/LibZip.h"

#include <memory>

namespace qb::zip {

// Owners of libzip's handles, each with the loaded library that made it. An archive
// is only ever read, so it is discarded, never closed with zip_close (which would try
// to write changes back).
struct ZipArchiveDiscard
{
    const LibZip *lib = nullptr;
    void operator()(zip_t *archive) const noexcept { lib->zip_discard(archive); }
};

struct ZipFileClose
{
    const LibZip *lib = nullptr;
    void operator()(zip_file_t *file) const noexcept { lib->zip_fclose(file); }
};

using ZipArchivePtr = std::unique_ptr<zip_t, ZipArchiveDiscard>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

} // namespace qb::zip
