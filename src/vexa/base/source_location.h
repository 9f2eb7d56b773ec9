// The caller's position in the source, carried by every log line and every
// posted closure.
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

class SourceLocation {
 public:
  constexpr SourceLocation() = default;
  constexpr SourceLocation(const char* file, int32_t line)
      : file_(file ? file : ""), line_(line) {}

  // Full path as the build spelled it; never owned.
  constexpr const char* File() const { return file_; }
  // Text after the last backslash, or the whole path when it holds none.
  // Forward slashes are not separators.
  const char* FileName() const;
  constexpr int32_t Line() const { return line_; }
  // "<full path>:<line>".
  std::string ToString() const;

 private:
  const char* file_ = "";
  int32_t line_ = 0;
};

}  // namespace vedodado

#define VD_FROM_HERE ::vedodado::SourceLocation(__FILE__, __LINE__)
