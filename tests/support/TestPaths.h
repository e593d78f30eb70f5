#pragma once

#include <QString>

namespace qbtest {

// Folder of the real sample tables with their expected dumps. Taken from the
// environment variable QB_SAMPLES_DIR, which CTest sets from the build's cache.
// Fails the calling test when the folder is missing, rather than skipping it.
QString samplesDir();

// The project's source folder (for fixtures kept in the tree).
QString sourceDir();

} // namespace qbtest
