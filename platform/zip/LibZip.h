#pragma once

#include "platform/base/Result.h"

#include <QByteArray>

#include <zip.h>

namespace qb::zip {

// The functions of libzip that the unzip calls. The program does not link libzip: it
// is only needed when an archive is unpacked, and loading it (with libcrypto and the
// compression libraries it pulls in) at every start would slow the start for nothing.
// The library is loaded at the first use instead, by its soname, and its functions
// are resolved here, named as libzip names them, so that a call reads
// `lib.zip_open(...)`. libzip's header still gives the types and the constants.
struct LibZip
{
    decltype(&::zip_compression_method_supported) zip_compression_method_supported = nullptr;
    decltype(&::zip_discard) zip_discard = nullptr;
    decltype(&::zip_error_code_zip) zip_error_code_zip = nullptr;
    decltype(&::zip_error_fini) zip_error_fini = nullptr;
    decltype(&::zip_error_init_with_code) zip_error_init_with_code = nullptr;
    decltype(&::zip_error_strerror) zip_error_strerror = nullptr;
    decltype(&::zip_fclose) zip_fclose = nullptr;
    decltype(&::zip_file_get_error) zip_file_get_error = nullptr;
    decltype(&::zip_file_get_external_attributes) zip_file_get_external_attributes = nullptr;
    decltype(&::zip_file_strerror) zip_file_strerror = nullptr;
    decltype(&::zip_fopen_index) zip_fopen_index = nullptr;
    decltype(&::zip_fread) zip_fread = nullptr;
    decltype(&::zip_get_name) zip_get_name = nullptr;
    decltype(&::zip_get_num_entries) zip_get_num_entries = nullptr;
    decltype(&::zip_open) zip_open = nullptr;
    decltype(&::zip_stat_index) zip_stat_index = nullptr;
    decltype(&::zip_stat_init) zip_stat_init = nullptr;
    decltype(&::zip_strerror) zip_strerror = nullptr;
};

// The soname that is loaded, and the Debian package that holds it.
inline constexpr char LibZipSoname[] = "libzip.so.4";
inline constexpr char LibZipPackage[] = "libzip4";

// libzip with every function above resolved, loading it at the first call. The
// library stays loaded for the rest of the process, and what this returns stays valid
// as long. Safe to call from any thread. A failure says which library could not be
// loaded or which function it lacks, why, and which package to install; it is not
// kept, so that the next call tries again (the package may have been installed since).
qb::Result<const LibZip *> loadLibZip();

// Makes the loader open fileName (a soname or a path) in place of libzip's soname, so
// that a test can see the unzip fail as it does where libzip is missing or too old;
// an empty name goes back to libzip's soname. Only possible while no library is
// loaded yet: returns false, and changes nothing, once one is.
bool setLibZipFileForTesting(const QByteArray &fileName);

} // namespace qb::zip
