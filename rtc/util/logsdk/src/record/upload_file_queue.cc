#include "rtc/util/logsdk/src/record/upload_file_queue.h"

#include <algorithm>

#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/record/event_tracking_handler.h"
#include "rtc/util/logsdk/src/record/file_upload_registry.h"
#include "rtc/util/logsdk/src/record/record_file.h"
#include "rtc/util/logsdk/src/record/record_folders.h"

namespace vedodado {

std::string UploadFileQueue::NextFile() {
  if (!files_.empty() && index_ < files_.size()) return files_[index_];
  if (GetLogSdkConfig().IsMemoryUploadMode()) return GetLogSdkConfig().GetMemoryUploadName();
  index_ = 0;
  files_.clear();
  Rescan();
  return files_.empty() ? std::string() : files_[0];
}

void UploadFileQueue::Rescan() {
  const std::string prepare = GetPrepareDir();
  const std::string self = FileUtil::ProcessIdString();
  for (const std::string& name : FileUtil::ListDir(prepare, 0)) {
    if (NameProcessField(name) != self) continue;
    std::string path = prepare + "/" + name;
    if (FileUploadRegistry::Instance().HasSentData(path)) continue;
    files_.push_back(path);
  }
  std::sort(files_.begin(), files_.end());
}

std::string UploadFileQueue::CurrentOldFile() {
  if (old_file_.empty()) TakeOverNextOldFile();
  return old_file_;
}

void UploadFileQueue::Advance(const std::string& path) {
  if (path == old_file_) {
    TakeOverNextOldFile();
  } else {
    ++index_;
  }
}

void UploadFileQueue::TakeOverNextOldFile() {
  old_file_.clear();
  if (GetLogSdkConfig().IsMemoryUploadMode()) return;
  const std::string ready = GetReadyDir();
  const std::string prepare = GetPrepareDir();
  const std::string self = FileUtil::ProcessIdString();
  for (const std::string& name : FileUtil::ListDir(ready, 2)) {
    std::string from = ready + "/" + name;
    if (FileUtil::GetFileSize(from) == 0) {
      RemoveLogFile(from);
      continue;
    }
    size_t u = name.rfind('_');
    // Without an underscore no creator can be proved gone: leave the file.
    if (u == std::string::npos) continue;
    FileLock lock(GetLockDir() + "/" + name.substr(u));
    if (!lock.TryLock(true)) continue;
    // The creator's id stays in the name: files of two creators made in the
    // same millisecond would otherwise take over to the same name.
    std::string to = prepare + "/" + name.substr(0, u) + "-" + name.substr(u + 1) + "_old" + self;
    if (!FileUtil::Rename(from, to)) {
      lock.Unlock();
      continue;
    }
    lock.Unlock();
    if (FileUtil::GetFileSize(to) == 0) {
      RemoveLogFile(to);
      continue;
    }
    if (FileUploadRegistry::Instance().HasSentData(to)) continue;
    RecordFile file;
    if (!file.Open(to, false, kDefaultRecordFileSize)) {
      file.Close();
      RemoveLogFile(to);
      continue;
    }
    uint32_t w = file.GetWriteOffset();
    uint32_t a = file.GetAckedOffset();
    uint32_t r = file.GetReadOffset();
    file.Close();
    if (r == w && w == a) {
      RemoveLogFile(to);
      continue;
    }
    old_file_ = to;
    return;
  }
}

RecordFileReader::RecordFileReader(const std::string& name)
    : handler_(&EventTrackingHandler::Instance()),
      is_memory_(name == GetLogSdkConfig().GetMemoryUploadName()),
      name_(name) {}

bool RecordFileReader::Open() { return handler_ != nullptr && handler_->OpenReadFile(name_); }
bool RecordFileReader::HasNext() { return handler_ != nullptr && handler_->HasNext(); }
std::string RecordFileReader::ReadNext() {
  return handler_ != nullptr ? handler_->ReadNext() : std::string();
}
uint32_t RecordFileReader::GetReadOffset() { return handler_ ? handler_->GetReadOffset() : 0; }
uint32_t RecordFileReader::GetAckedOffset() { return handler_ ? handler_->GetAckedOffset() : 0; }
uint32_t RecordFileReader::GetWriteOffset() { return handler_ ? handler_->GetWriteOffset() : 0; }
void RecordFileReader::SetReadOffset(uint32_t offset) {
  if (handler_) handler_->SetReadOffset(offset);
}
void RecordFileReader::SetAckedOffset(uint32_t offset) {
  if (handler_) handler_->SetAckedOffset(offset);
}

}  // namespace vedodado
