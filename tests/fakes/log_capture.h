// Installs a log callback that records every dispatched line for the
// lifetime of the object; restores the minimum level and uninstalls the
// callback at the end.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "src/vexa/base/quill_basic_log.h"

namespace vedodado::testing {

struct CapturedLine {
  int32_t level;
  std::string tag;
  SourceLocation location;
  std::string function;
  std::string text;
};

class LogCapture {
 public:
  explicit LogCapture(LogLevel min_level = kLogTrace) : saved_min_(MinLogLevel()) {
    SetMinLogLevel(min_level);
    SetLogCallback([this](int32_t level, const std::string& tag, const SourceLocation& location,
                          const std::string& function, const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(CapturedLine{level, tag, location, function, text});
    });
  }
  ~LogCapture() {
    SetLogCallback(nullptr);
    SetMinLogLevel(saved_min_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedLine> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Lines whose text contains `needle`.
  std::vector<CapturedLine> Matching(const std::string& needle) {
    std::vector<CapturedLine> out;
    for (auto& line : Lines()) {
      if (line.text.find(needle) != std::string::npos) out.push_back(line);
    }
    return out;
  }

 private:
  LogLevel saved_min_;
  std::mutex mutex_;
  std::vector<CapturedLine> lines_;
};

}  // namespace vedodado::testing
