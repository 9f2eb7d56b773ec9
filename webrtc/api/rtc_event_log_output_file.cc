#include "webrtc/api/rtc_event_log_output_file.h"

#include "webrtc/rtc_base/logging.h"

namespace webrtc {

RtcEventLogOutputFile::RtcEventLogOutputFile(FILE* file, size_t max_size_bytes)
    : file_(file), max_size_bytes_(max_size_bytes) {
  if (!file_) RTC_LOG(LS_ERROR) << "Invalid file. WebRTC event log not started.";
}

RtcEventLogOutputFile::~RtcEventLogOutputFile() {
  if (file_) std::fclose(file_);
}

bool RtcEventLogOutputFile::IsActive() const { return file_ != nullptr; }

bool RtcEventLogOutputFile::Write(const std::string& output) {
  if (!file_) return false;
  if (max_size_bytes_ != 0 && output.size() > max_size_bytes_ - written_bytes_) {
    RTC_LOG(LS_INFO) << "Event log output would pass the maximum size; the write is dropped.";
    return false;
  }
  if (!output.empty() && std::fwrite(output.data(), 1, output.size(), file_) != output.size()) {
    RTC_LOG(LS_ERROR) << "Event log file write failed; the output is closed.";
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  written_bytes_ += output.size();
  return true;
}

void RtcEventLogOutputFile::Flush() {
  if (file_) std::fflush(file_);
}

}  // namespace webrtc
