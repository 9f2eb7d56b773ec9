#pragma once

#include <string>

namespace rtc {

// Where a message or task was posted from: a function name and a
// "file:line" text, both static strings.
class Location {
 public:
  constexpr Location() = default;
  constexpr Location(const char* function_name, const char* file_and_line)
      : function_name_(function_name), file_and_line_(file_and_line) {}
  constexpr Location(const char* function_name, const char* file_and_line,
                     const char* file, int line)
      : function_name_(function_name),
        file_and_line_(file_and_line),
        file_(file),
        line_(line) {}

  const char* function_name() const { return function_name_; }
  const char* file_and_line() const { return file_and_line_; }
  // The file and line apart (the file is empty and the line 0 when the
  // location was made from the combined text only).
  const char* file() const { return file_; }
  int line() const { return line_; }
  std::string ToString() const {
    return std::string(function_name_) + "@" + file_and_line_;
  }

 private:
  const char* function_name_ = "Unknown";
  const char* file_and_line_ = "Unknown";
  const char* file_ = "";
  int line_ = 0;
};

}  // namespace rtc

#define RTC_LOCATION_STRINGIZE2(x) #x
#define RTC_LOCATION_STRINGIZE(x) RTC_LOCATION_STRINGIZE2(x)
// The location of the macro's use.
#define RTC_FROM_HERE RTC_FROM_HERE_WITH_FUNCTION(__func__)
#define RTC_FROM_HERE_WITH_FUNCTION(function_name) \
  ::rtc::Location(function_name, __FILE__ ":" RTC_LOCATION_STRINGIZE(__LINE__), __FILE__, __LINE__)
