#include "rtc/util/logsdk/src/record/record_folders.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/record/record_file.h"

namespace vedodado {

std::string GetLockDir() { return GetLogSdkConfig().GetLogRootDir() + "lock" + "/" + "2021"; }
std::string GetPrepareDir() {
  return GetLogSdkConfig().GetLogRootDir() + "prepare" + "/" + "2021";
}
std::string GetReadyDir() { return GetLogSdkConfig().GetLogRootDir() + "ready" + "/" + "2021"; }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::atomic<int64_t>& StoreStartMs() {
  static std::atomic<int64_t> value{0};
  return value;
}

std::string RecordFileName(int64_t ms, int32_t key, const std::string& pid) {
  return std::to_string(ms) + "_" + std::to_string(key) + "_" + pid;
}

std::string NameProcessField(const std::string& name) {
  size_t u = name.rfind('_');
  return u == std::string::npos ? name : name.substr(u + 1);
}

int64_t NameTimeField(const std::string& name) {
  std::string head = name.substr(0, name.find('_'));
  return std::strtoll(head.c_str(), nullptr, 10);
}

void AcquireProcessLock(const ProcessLockSlot& slot) {
  if (!slot || *slot) return;
  FileUtil::CreateDirs(GetLockDir());
  auto lock = std::make_unique<FileLock>(GetLockDir() + "/" + "_" + FileUtil::ProcessIdString());
  for (int i = 0; i < 10; ++i) {
    if (lock->TryLock(true)) break;
    FileUtil::SleepMs(100);
  }
  *slot = std::move(lock);
}

static int64_t NowSecondsForFolders() { return static_cast<int64_t>(std::time(nullptr)); }

void RecoverRecordFiles() {
  const std::string lock_dir = GetLockDir();
  const std::string prepare_dir = GetPrepareDir();
  LogSdkConfig& config = GetLogSdkConfig();
  std::vector<std::string> stale_locks;
  std::vector<std::string> live;
  for (const std::string& name : FileUtil::ListDir(lock_dir, 2)) {
    FileLock lock(lock_dir + "/" + name);
    if (lock.TryLock(false)) {
      stale_locks.push_back(lock_dir + "/" + name);
      lock.Unlock();
    } else {
      live.push_back(NameProcessField(name));
    }
  }
  const std::string self = FileUtil::ProcessIdString();
  const int64_t start_ms = StoreStartMs().load();
  const uint32_t file_size = config.GetRecordFileSize();
  const uint32_t expire = config.GetLogExpireTime();
  std::vector<std::string> hand_over;
  for (const std::string& name : FileUtil::ListDir(prepare_dir, 2)) {
    std::string path = prepare_dir + "/" + name;
    if (!FileUtil::Exists(path) || FileUtil::GetFileSize(path) == 0 ||
        FileUtil::GetFileSize(path) != file_size) {
      FileUtil::Remove(path);
      continue;
    }
    std::string pid = NameProcessField(name);
    auto hit = std::find(live.begin(), live.end(), pid);
    if (hit != live.end() && !(pid == self && NameTimeField(name) < start_ms)) continue;
    int64_t created = 0;
    int64_t modified = 0;
    FileUtil::GetFileTimes(path, created, modified);
    if (NowSecondsForFolders() - modified > static_cast<int64_t>(expire)) {
      FileUtil::Remove(path);
      continue;
    }
    hand_over.push_back(name);
  }
  for (const std::string& name : hand_over) {
    FileLock lock(lock_dir + "/" + "_" + NameProcessField(name));
    if (lock.TryLock(true)) {
      MoveToReadyFolder(prepare_dir + "/" + name);
      lock.Unlock();
    }
  }
  for (const std::string& path : stale_locks) FileUtil::Remove(path);
}

void MoveToReadyFolder(const std::string& path) {
  std::string target = GetReadyDir() + "/" + FileUtil::GetFileName(path);
  if (!FileUtil::Rename(path, target)) {
    FileUtil::CreateDirs(GetReadyDir() + "/");
    FileUtil::Rename(path, target);
  }
}

bool IsExpired(const std::string& path) {
  int64_t created = 0;
  int64_t modified = -1;
  FileUtil::GetFileTimes(path, created, modified);
  // A file whose times cannot be read is gone or unreadable: treat it as expired.
  if (modified < 0) return true;
  return NowSecondsForFolders() - modified >
         static_cast<int64_t>(GetLogSdkConfig().GetLogExpireTime());
}

void ClearFolder(const std::string& folder) {
  for (const std::string& name : FileUtil::ListDir(folder, 0)) FileUtil::Remove(folder + "/" + name);
}

void PruneReadyFolder(const std::string& folder) {
  std::vector<std::string> names = FileUtil::ListDir(folder, 0);
  std::sort(names.begin(), names.end(), std::greater<std::string>());
  const uint32_t keep = GetLogSdkConfig().GetLogExpireNums();
  const int64_t expire = GetLogSdkConfig().GetLogExpireTime();
  if (names.size() > keep) {
    for (size_t i = keep; i < names.size(); ++i) FileUtil::Remove(folder + "/" + names[i]);
    names.resize(keep);
  }
  size_t end = names.size();
  while (end > 0) {
    int64_t created = 0;
    int64_t modified = 0;
    FileUtil::GetFileTimes(folder + "/" + names[end - 1], created, modified);
    if (NowSecondsForFolders() - created <= expire) break;
    FileUtil::Remove(folder + "/" + names[end - 1]);
    --end;
  }
}

}  // namespace vedodado

namespace vedodado {

static bool PathInsideFolderForRemoval(const std::string& path, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || path.size() <= folder.size() + 1) return false;
  if (path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/') return false;
  return path.find("/../") == std::string::npos && path.find("/..", path.size() - 3) == std::string::npos;
}

bool RemoveLogFile(const std::string& path) {
  LogSdkConfig& config = GetLogSdkConfig();
  if (!PathInsideFolderForRemoval(path, config.GetLogRootDir()) &&
      !PathInsideFolderForRemoval(path, config.GetTextLogDir())) {
    return false;
  }
  return FileUtil::Remove(path);
}

}  // namespace vedodado
