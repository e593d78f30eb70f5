#pragma once

#include "platform/base/Result.h"

#include <QString>

namespace qb::net {

// Renames `from` over `to` in one step (both in one folder or at least on one file
// system): `to` is either its old self or the new file, never missing or half
// written. A folder in the way is not replaced. Fails with the system's reason.
Result<void> replaceFile(const QString &from, const QString &to);

} // namespace qb::net
