// Small POSIX file helpers shared by the file-backed stores.
#pragma once

#include <string>

namespace platform {

// Reads the whole file at `path` into `out` (cleared first). False when the
// file cannot be opened or read; errno tells why (ENOENT: no such file).
bool ReadWholeFile(const std::string& path, std::string* out);

}  // namespace platform
