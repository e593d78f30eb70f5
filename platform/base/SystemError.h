#pragma once

// The system's words for what failed, safe from any thread.

#include <QString>

#include <cstring>
#include <dlfcn.h>

namespace qb {

// The text of an errno value. strerrordesc_np gives the system's own (untranslated)
// words without strerror's buffer, which another thread may overwrite meanwhile.
inline QString systemErrorText(int error)
{
    const char *reason = ::strerrordesc_np(error);
    return reason ? QString::fromUtf8(reason) : QStringLiteral("error %1").arg(error);
}

// The dynamic loader's reason for the last dlopen or dlsym of this thread that failed.
inline QString dynamicLoaderErrorText()
{
    const char *text = ::dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("no reason given");
}

} // namespace qb
