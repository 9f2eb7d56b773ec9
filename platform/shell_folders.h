// The current user's application-data folder: $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share (HOME from the environment or the
// password database). The folder is created (with its parents, mode 0700)
// when missing.
#pragma once

#include <string>

namespace platform {

// Writes the folder, without a trailing "/", to *out and returns true; false
// (and *out untouched) when no home can be found or the folder can neither be
// found nor created.
bool ApplicationDataDirectory(std::string* out);

// Creates every missing folder of `path` (mode `mode`). True when the full
// path exists as a directory afterwards.
bool MakeDirectories(const std::string& path, unsigned mode);

}  // namespace platform
