#include "platform/zip/LibZip.h"

#include "platform/base/SystemError.h"

#include <QString>

#include <dlfcn.h>
#include <mutex>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace qb::zip {

namespace {

struct LoaderState
{
    std::mutex mutex;
    bool loaded = false; // lib holds every function, and the library stays loaded
    LibZip lib;
    QByteArray fileName = LibZipSoname;
};

LoaderState &state()
{
    static LoaderState s;
    return s;
}

// Resolves every function into lib; on failure names the first one missing.
qb::Result<void> resolveAll(void *handle, LibZip &lib, const QString &shownName)
{
    const char *missing = nullptr;
    QString why;
    auto take = [&](const char *name, auto &slot) {
        if (missing)
            return;
        ::dlerror(); // clears an older error, so that the one read below is this lookup's
        void *symbol = ::dlsym(handle, name);
        if (!symbol) {
            missing = name;
            why = dynamicLoaderErrorText();
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
#define QB_LIBZIP_TAKE(function) take(#function, lib.function)
    QB_LIBZIP_TAKE(zip_compression_method_supported);
    QB_LIBZIP_TAKE(zip_discard);
    QB_LIBZIP_TAKE(zip_error_code_zip);
    QB_LIBZIP_TAKE(zip_error_fini);
    QB_LIBZIP_TAKE(zip_error_init_with_code);
    QB_LIBZIP_TAKE(zip_error_strerror);
    QB_LIBZIP_TAKE(zip_fclose);
    QB_LIBZIP_TAKE(zip_file_get_error);
    QB_LIBZIP_TAKE(zip_file_get_external_attributes);
    QB_LIBZIP_TAKE(zip_file_strerror);
    QB_LIBZIP_TAKE(zip_fopen_index);
    QB_LIBZIP_TAKE(zip_fread);
    QB_LIBZIP_TAKE(zip_get_name);
    QB_LIBZIP_TAKE(zip_get_num_entries);
    QB_LIBZIP_TAKE(zip_open);
    QB_LIBZIP_TAKE(zip_stat_index);
    QB_LIBZIP_TAKE(zip_stat_init);
    QB_LIBZIP_TAKE(zip_strerror);
#undef QB_LIBZIP_TAKE
    if (!missing)
        return {};
    return makeError(Error::Unsupported,
        u"the zip library %1 lacks the function %2 (%3); install the package %4, version 1.7 "
        u"or later, and try again"_s.arg(
            shownName, QString::fromLatin1(missing), why, QString::fromLatin1(LibZipPackage)));
}

} // namespace

qb::Result<const LibZip *> loadLibZip()
{
    LoaderState &s = state();
    const std::lock_guard lock(s.mutex);
    if (s.loaded)
        return &s.lib;

    const QString shownName = QString::fromLocal8Bit(s.fileName);
    // Now rather than lazily: a library that lacks what libzip needs fails here, with
    // a reason, and not in the middle of an extraction. Local: its names do not
    // take the place of the program's.
    void *handle = ::dlopen(s.fileName.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return makeError(Error::NotFound,
            u"the zip library %1 could not be loaded (%2); install the package %3 and try "
            u"again"_s.arg(
                shownName, dynamicLoaderErrorText(), QString::fromLatin1(LibZipPackage)));
    LibZip lib;
    if (auto resolved = resolveAll(handle, lib, shownName); !resolved) {
        ::dlclose(handle);
        return resolved.error();
    }
    // Never closed: the functions stay in use until the process ends.
    s.lib = lib;
    s.loaded = true;
    return &s.lib;
}

bool setLibZipFileForTesting(const QByteArray &fileName)
{
    LoaderState &s = state();
    const std::lock_guard lock(s.mutex);
    if (s.loaded)
        return false;
    s.fileName = fileName.isEmpty() ? QByteArray(LibZipSoname) : fileName;
    return true;
}

} // namespace qb::zip
