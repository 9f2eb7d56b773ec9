#include "rtc/util/logsdk/src/record/event_tracking_handler.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "rtc/util/logsdk/src/record/file_upload_registry.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

#define ETH_LOG(fn) \
  ::vedodado::LogMessage(kLogInfo, VD_FROM_HERE, "EventTrackingHandler::" fn, kLogTagDefault).self()

EventTrackingHandler& EventTrackingHandler::Instance() {
  static EventTrackingHandler* handler = new EventTrackingHandler();
  return *handler;
}

EventTrackingHandler::EventTrackingHandler()
    : cursor_list_(&memory_files_), record_file_size_(GetLogSdkConfig().GetRecordFileSize()) {}

std::set<int32_t> EventTrackingHandler::PartialDownSampleSet() {
  return {42, 43, 44, 52, 59, 60, 62, 63, 64, 65, 66, 67, 69, 70};
}

std::set<int32_t> EventTrackingHandler::FullDownSampleSet() {
  static const std::set<int32_t> kKept = {4, 5, 16, 31, 32, 38, 39, 48, 56};
  std::set<int32_t> ids;
  for (int32_t id = 0; id <= 78; ++id) {
    if (kKept.count(id) == 0) ids.insert(id);
  }
  return ids;
}

void EventTrackingHandler::AddWriteFile(std::shared_ptr<RecordStorage> storage) {
  if (!storage) return;
  std::lock_guard<std::recursive_mutex> g(mutex_);
  write_files_.PushBack(storage);
  open_files_[storage->GetName()] = storage;
  if (open_files_.size() <= 10) return;
  std::string newest = write_files_.Last() ? write_files_.Last()->GetName() : std::string();
  for (auto it = std::next(open_files_.begin()); it != open_files_.end(); ++it) {
    if (it->first != newest && it->first != current_read_name_) {
      CloseFile(it->first);
      return;
    }
  }
}

bool EventTrackingHandler::AppendToWriteFile(const uint8_t* data, uint32_t length) {
  std::string name;
  uint32_t write_offset = 0;
  bool ok = false;
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    std::shared_ptr<RecordStorage> last = write_files_.Last();
    if (!last) return false;
    ok = last->Append(data, length);
    name = last->GetName();
    write_offset = last->GetWriteOffset();
  }
  if (ok) {
    FileUploadRegistry::Instance().SetEndOffset(name, write_offset);
  } else {
    FileUploadRegistry::Instance().MarkClosed(name);
  }
  return ok;
}

bool EventTrackingHandler::RecordToMemory(const uint8_t* data, uint32_t length) {
  bool ok = false;
  uint32_t write_offset = 0;
  uint32_t free_bytes = 0;
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (memory_files_.Empty()) {
      auto memory = std::make_shared<MemoryRecordFile>();
      if (!memory->Open("", false, 0)) return false;
      memory_files_.PushBack(memory);
      memory_file_ = memory;
    }
    ok = memory_file_->Append(data, length);
    write_offset = memory_file_->GetWriteOffset();
    free_bytes = memory_file_->GetFreeSpace();
  }
  if (ok) {
    FileUploadRegistry::Instance().SetEndOffset(GetLogSdkConfig().GetMemoryUploadName(),
                                                write_offset);
  }
  CheckMemoryPressure(free_bytes, true);
  return ok;
}

void EventTrackingHandler::MigrateMemoryToWriteFile() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (memory_files_.Empty() || write_files_.Empty() || !memory_file_) return;
  std::shared_ptr<RecordStorage> target = write_files_.Last();
  // Only whole records that fit into the new file's data area are moved.
  std::string pending = memory_file_->GetPendingData();
  uint32_t room = target->GetCapacity() - kRecordHeaderSize;
  uint32_t take = 0;
  while (take + 4 <= pending.size()) {
    uint32_t length;
    std::memcpy(&length, pending.data() + take, 4);
    uint64_t end = static_cast<uint64_t>(take) + 4 + length;
    if (length == 0 || end > pending.size() || end > room) break;
    take = static_cast<uint32_t>(end);
  }
  if (take > 0) std::memcpy(target->GetDataArea(), pending.data(), take);
  target->SetWriteOffset(take + kRecordHeaderSize);
}

void EventTrackingHandler::CheckMemoryPressure(uint32_t free_bytes, bool writer_side) {
  if (!writer_side) {
    deferred_free_.store(free_bytes);
    return;
  }
  uint32_t quarter = record_file_size_ / 4;
  if (free_bytes > quarter) {
    if (down_sampling_.exchange(false)) LogTransferRestoreDenyRules();
    return;
  }
  if (!down_sampling_.exchange(true)) LogTransferSaveDenyRules();
  LogTransferSetAllDownSample(free_bytes <= 3072 ? FullDownSampleSet() : PartialDownSampleSet());
}

void EventTrackingHandler::ApplyDeferredMemoryPressure() {
  int64_t free_bytes = deferred_free_.exchange(-1);
  if (free_bytes >= 0) CheckMemoryPressure(static_cast<uint32_t>(free_bytes), true);
}

bool EventTrackingHandler::OpenReadFile(const std::string& name) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  auto open = open_files_.find(name);
  if (open != open_files_.end()) {
    write_files_.SetCurrent(open->second);
    selected_ = &write_files_;
    return true;
  }
  ETH_LOG("OpenReadFile") << "open a old file: " << name;
  if (name == GetLogSdkConfig().GetMemoryUploadName() && !memory_files_.Empty()) {
    memory_files_.SetCurrent(memory_file_);
    selected_ = &memory_files_;
    cursor_list_ = &memory_files_;
    cursor_offset_ = memory_file_->GetReadOffset();
    return true;
  }
  if (!read_files_.Empty() && read_file_ && read_file_->GetName() == name) {
    read_files_.SetCurrent(read_file_);
    selected_ = &read_files_;
    return true;
  }
  if (!read_files_.Empty() && read_file_) {
    read_files_.Erase(read_file_);
    read_file_.reset();
    if (selected_ == &read_files_) selected_ = nullptr;
  }
  auto file = std::make_shared<RecordFile>();
  if (!file->Open(name, false, kDefaultRecordFileSize)) {
    file->Close();
    return false;
  }
  read_files_.PushBack(file);
  read_file_ = file;
  read_files_.SetCurrent(file);
  selected_ = &read_files_;
  return true;
}

std::shared_ptr<RecordStorage> EventTrackingHandler::SelectedCurrent() {
  if (selected_ == nullptr || selected_->Empty()) return nullptr;
  return selected_->Current();
}

bool EventTrackingHandler::HasNext() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  std::shared_ptr<RecordStorage> s = SelectedCurrent();
  if (!s) return false;
  cursor_list_ = selected_;
  cursor_offset_ = s->GetReadOffset();
  current_read_name_ = s->GetName();
  return s->GetReadOffset() != s->GetWriteOffset();
}

std::string EventTrackingHandler::ReadNext() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (cursor_list_ == nullptr || cursor_list_->Empty() || !cursor_list_->Current()) {
    return std::string();
  }
  std::shared_ptr<RecordStorage> s = cursor_list_->Current();
  uint32_t o = cursor_offset_;
  uint32_t n = s->RecordLength(o);
  const uint8_t* p = s->RecordData(o);
  if (n > record_file_size_) {
    if (o != s->GetWriteOffset()) cursor_offset_ = s->NextOffset(o);
    ETH_LOG("ReadNext") << " read error with positon: " << o;
    return std::string();
  }
  std::string result;
  if (n != 0 && p != nullptr) result.assign(reinterpret_cast<const char*>(p), n);
  if (o != s->GetWriteOffset()) cursor_offset_ = s->NextOffset(o);
  return result;
}

uint32_t EventTrackingHandler::GetReadOffset() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  auto s = SelectedCurrent();
  return s ? s->GetReadOffset() : 0;
}
uint32_t EventTrackingHandler::GetAckedOffset() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  auto s = SelectedCurrent();
  return s ? s->GetAckedOffset() : 0;
}
uint32_t EventTrackingHandler::GetWriteOffset() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  auto s = SelectedCurrent();
  return s ? s->GetWriteOffset() : 0;
}
bool EventTrackingHandler::SetReadOffset(uint32_t offset) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  auto s = SelectedCurrent();
  if (s) s->SetReadOffset(offset);
  return true;
}

bool EventTrackingHandler::SetAckedOffset(uint32_t offset) {
  uint32_t free_bytes = 0;
  bool check = false;
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    auto s = SelectedCurrent();
    if (s) s->SetAckedOffset(offset);
    if (GetLogSdkConfig().IsMemoryUploadMode() && selected_ == &memory_files_ && memory_file_) {
      check = true;
      free_bytes = memory_file_->GetFreeSpace();
    }
  }
  if (check) CheckMemoryPressure(free_bytes, false);
  return true;
}

bool EventTrackingHandler::CloseFile(const std::string& name) {
  ETH_LOG("CloseFile") << "logsdk close file: " << name;
  std::lock_guard<std::recursive_mutex> g(mutex_);
  auto open = open_files_.find(name);
  if (open != open_files_.end()) {
    std::shared_ptr<RecordStorage> storage = open->second;
    open_files_.erase(open);
    write_files_.Erase(storage);
    return true;
  }
  if (name == GetLogSdkConfig().GetMemoryUploadName() && !memory_files_.Empty()) {
    memory_files_.Erase(memory_file_);
    memory_file_.reset();
    return true;
  }
  if (!read_files_.Empty() && read_file_ && read_file_->GetName() == name) {
    read_files_.Erase(read_file_);
    read_file_.reset();
  }
  return true;
}

size_t EventTrackingHandler::OpenWriteFileCount() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return open_files_.size();
}

std::shared_ptr<RecordStorage> EventTrackingHandler::MemoryStorage() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return memory_file_;
}

void EventTrackingHandler::ResetForTest() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  while (!write_files_.Empty()) write_files_.Erase(write_files_.elements().front());
  while (!memory_files_.Empty()) memory_files_.Erase(memory_files_.elements().front());
  while (!read_files_.Empty()) read_files_.Erase(read_files_.elements().front());
  open_files_.clear();
  read_file_.reset();
  memory_file_.reset();
  selected_ = nullptr;
  cursor_list_ = &memory_files_;
  cursor_offset_ = 0;
  current_read_name_.clear();
  down_sampling_ = false;
  deferred_free_ = -1;
  record_file_size_ = GetLogSdkConfig().GetRecordFileSize();
}

std::shared_ptr<RecordFile> CreateRecordFile(const ProcessLockSlot& slot, int32_t key) {
  AcquireProcessLock(slot);
  std::string path =
      GetPrepareDir() + "/" + RecordFileName(NowMs(), key, FileUtil::ProcessIdString());
  // Names are unique only to the millisecond: never reopen a file of this
  // process that is already held.
  while (FileUtil::Exists(path)) {
    FileUtil::SleepMs(1);
    path = GetPrepareDir() + "/" + RecordFileName(NowMs(), key, FileUtil::ProcessIdString());
  }
  uint32_t size = GetLogSdkConfig().GetRecordFileSize();
  auto file = std::make_shared<RecordFile>();
  if (!file->Open(path, true, size)) {
    FileUtil::CreateDirs(GetPrepareDir());
    file = std::make_shared<RecordFile>();
    if (!file->Open(path, true, size)) return nullptr;
  }
  EventTrackingHandler::Instance().AddWriteFile(file);
  FileUploadRegistry::Instance().SetWriteFile(path);
  return file;
}

bool RecordFileWriter::OpenNewFile(int32_t key) {
  std::shared_ptr<std::unique_ptr<FileLock>> slot = slot_.lock();
  if (!slot) return false;
  std::shared_ptr<RecordFile> file = CreateRecordFile(slot, key);
  file_ = file.get();
  return file_ != nullptr;
}

int RecordFileWriter::Write(const std::string& record) {
  if (slot_.expired()) return 3;
  if (file_ == nullptr) return 1;
  return EventTrackingHandler::Instance().AppendToWriteFile(
             reinterpret_cast<const uint8_t*>(record.data()), static_cast<uint32_t>(record.size()))
             ? 0
             : 1;
}

RecordWriterRegistry::RecordWriterRegistry()
    : process_lock_(new std::unique_ptr<FileLock>(), [](std::unique_ptr<FileLock>* p) {
        if (*p) (*p)->Unlock();
        delete p;
      }) {
  int64_t expected = 0;
  StoreStartMs().compare_exchange_strong(expected, NowMs());
}

RecordWriterRegistry::~RecordWriterRegistry() = default;

bool RecordWriterRegistry::OpenWriter(RecordFileWriter& writer, int32_t key) {
  bool ok = writer.OpenNewFile(key);
  if (ok && GetLogSdkConfig().IsMemoryUploadMode()) {
    EventTrackingHandler::Instance().MigrateMemoryToWriteFile();
    GetLogSdkConfig().SetMemoryUploadMode(false);
  }
  return ok;
}

void RecordWriterRegistry::RetireWriter(int32_t key) {
  auto it = writers_.find(key);
  if (it != writers_.end() && it->second->HasFile()) {
    it->second->Release();
    writers_.erase(it);
  }
}

int RecordWriterRegistry::Write(int32_t key, const std::string& record) {
  std::shared_ptr<RecordFileWriter> writer;
  auto it = writers_.find(key);
  if (it == writers_.end()) {
    writer = std::make_shared<RecordFileWriter>(process_lock_);
    if (!OpenWriter(*writer, key)) return 1;
    writers_[key] = writer;
  } else {
    writer = it->second;
  }
  int r = writer->Write(record);
  if (r == 1) {
    RetireWriter(key);
    writer = std::make_shared<RecordFileWriter>(process_lock_);
    writers_[key] = writer;
    OpenWriter(*writer, key);
    r = writer->Write(record);
    if (r == 1) {
      std::printf("disk is full\n");
      return 1;
    }
  }
  if (r == 3) {
    std::printf("unkonw error\n");
    return 2;
  }
  return 0;
}

int RecordWriterRegistry::WriteToMemoryFile(const std::string& record) {
  LogSdkConfig& config = GetLogSdkConfig();
  if (!config.IsMemoryUploadMode()) {
    const std::string ready = GetReadyDir();
    for (const std::string& name : FileUtil::ListDir(ready, 2)) RemoveLogFile(ready + "/" + name);
  }
  FileUploadRegistry::Instance().SetWriteFile(config.GetMemoryUploadName());
  bool ok = EventTrackingHandler::Instance().RecordToMemory(
      reinterpret_cast<const uint8_t*>(record.data()), static_cast<uint32_t>(record.size()));
  config.SetMemoryUploadMode(ok);
  return ok ? 0 : 3;
}

#undef ETH_LOG

}  // namespace vedodado
