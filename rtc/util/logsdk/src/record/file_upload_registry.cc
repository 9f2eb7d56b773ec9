#include "rtc/util/logsdk/src/record/file_upload_registry.h"

#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/record/event_tracking_handler.h"
#include "rtc/util/logsdk/src/record/record_folders.h"

namespace vedodado {

FileUploadRegistry& FileUploadRegistry::Instance() {
  static FileUploadRegistry* registry = new FileUploadRegistry();
  return *registry;
}

void FileUploadRegistry::SetWriteFile(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  write_file_ = name;
}
std::string FileUploadRegistry::GetWriteFile() {
  std::lock_guard<std::mutex> g(mutex_);
  return write_file_;
}
void FileUploadRegistry::SetUploadFile(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  upload_file_ = name;
}
void FileUploadRegistry::SetOldFile(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  old_file_ = name;
}
bool FileUploadRegistry::Contains(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  return entries_.count(name) != 0;
}
bool FileUploadRegistry::HasSentData(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  return it != entries_.end() && it->second.sent_offset != 0;
}
uint32_t FileUploadRegistry::GetEndOffset(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  return it == entries_.end() ? 0 : it->second.end_offset;
}
uint32_t FileUploadRegistry::GetSentOffset(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  return it == entries_.end() ? 0 : it->second.sent_offset;
}
uint32_t FileUploadRegistry::GetAckedOffset(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  return it == entries_.end() ? 0 : it->second.acked_offset;
}
uint32_t FileUploadRegistry::GetSequenceOffset(const std::string& name, uint32_t seq) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return 0;
  return it->second.sequence_offsets[seq];
}
bool FileUploadRegistry::HasSequence(const std::string& name, uint32_t seq) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  return it != entries_.end() && it->second.sequence_offsets.count(seq) != 0;
}
std::string FileUploadRegistry::FindFileOfSequence(uint32_t seq) {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& [name, state] : entries_) {
    if (state.sequence_offsets.count(seq) != 0) return name;
  }
  return std::string();
}
std::vector<std::string> FileUploadRegistry::ListFiles() {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.first);
  return names;
}
bool FileUploadRegistry::IsFullyRead(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return true;
  return it->second.closed != 0 && it->second.sent_offset == it->second.end_offset;
}
void FileUploadRegistry::MarkClosed(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  if (it != entries_.end()) it->second.closed = 1;
}
void FileUploadRegistry::SetEndOffset(const std::string& name, uint32_t value) {
  std::lock_guard<std::mutex> g(mutex_);
  if (entries_.count(name) == 0) {
    entries_[name] = FileUploadState();
    TrimOverflow();
  }
  entries_[name].end_offset = value;
}
void FileUploadRegistry::SetSentOffset(const std::string& name, uint32_t value) {
  std::lock_guard<std::mutex> g(mutex_);
  entries_[name].sent_offset = value;
}
void FileUploadRegistry::SetAckedOffset(const std::string& name, uint32_t value) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  if (it != entries_.end()) it->second.acked_offset = value;
}
void FileUploadRegistry::SetSequenceOffset(const std::string& name, uint32_t seq,
                                           uint32_t offset) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(name);
  if (it != entries_.end()) it->second.sequence_offsets[seq] = offset;
}

void FileUploadRegistry::DropStorage(const std::string& name) {
  EventTrackingHandler::Instance().CloseFile(name);
  if (name != GetLogSdkConfig().GetMemoryUploadName()) RemoveLogFile(name);
  entries_.erase(name);
}

void FileUploadRegistry::Acknowledge(uint32_t seq) {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<std::string> delivered;
  for (auto& [name, state] : entries_) {
    if (state.sequence_offsets.empty()) continue;
    auto it = state.sequence_offsets.upper_bound(seq);
    if (it == state.sequence_offsets.begin()) continue;
    --it;
    uint32_t d = it->second;
    state.acked_offset = d;
    if (d > state.sent_offset) state.sent_offset = d;
    if (name != write_file_ && state.sent_offset == d && state.sent_offset == state.end_offset) {
      delivered.push_back(name);
    }
  }
  for (const std::string& name : delivered) DropStorage(name);
  for (auto& [name, state] : entries_) {
    auto& offsets = state.sequence_offsets;
    offsets.erase(offsets.begin(), offsets.lower_bound(seq));
  }
}

void FileUploadRegistry::TrimOverflow() {
  if (entries_.size() <= GetLogSdkConfig().GetLogExpireNums()) return;
  auto it = entries_.begin();
  while (it != entries_.end()) {
    if (it->first == upload_file_ || it->first == old_file_) {
      ++it;
      continue;
    }
    std::string name = it->first;
    ++it;
    std::string next = it == entries_.end() ? std::string() : it->first;
    DropStorage(name);
    if (next.empty() || !IsExpired(next)) break;
    it = entries_.find(next);
    ++it;
    DropStorage(next);
    if (it == entries_.end()) break;
    ++it;
  }
  ClearFolder(GetReadyDir());
}

void FileUploadRegistry::ResetForTest() {
  std::lock_guard<std::mutex> g(mutex_);
  entries_.clear();
  write_file_.clear();
  upload_file_.clear();
  old_file_.clear();
}

}  // namespace vedodado
