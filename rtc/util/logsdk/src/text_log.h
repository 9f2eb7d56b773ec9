// The log SDK's own text log: lines are formatted and queued by any thread
// and written by flushes (every 50 ms by the adapter's timer) into ".log"
// files named after their local creation time; a new file at 2 MiB, and the
// folder trimmed to a total size limit (newest kept) whenever one begins.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace vedodado {

class TextLog {
 public:
  TextLog();
  ~TextLog();
  void Write(int32_t level, const std::string& tag, const std::string& file,
             const std::string& line, const std::string& message);
  void Flush(bool close);
  void SetLimits(int32_t unused, uint32_t size_mib);

  // Formatting of one line at the given local time parts (for tests).
  std::string FormatLine(int hour, int minute, int second, int millis, uint64_t thread_id,
                         int32_t level, const std::string& tag, const std::string& file,
                         const std::string& line, const std::string& message) const;

 private:
  bool BeginNewFile();
  void TrimFolder();

  std::string folder_;
  std::map<int32_t, std::string> level_names_;
  std::ofstream file_;
  std::string file_path_;
  std::mutex queue_mutex_;
  std::mutex file_mutex_;
  std::atomic<uint32_t> size_limit_{524288000};
  uint32_t bytes_in_file_ = 0;
  std::list<std::string> queue_;
};

}  // namespace vedodado
