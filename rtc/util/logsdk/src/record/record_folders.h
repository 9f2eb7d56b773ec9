// The record store's state folders shared by every process of the user
// (lock, prepare and ready, each with the layout folder "2021"), record file
// names, the per-process lock file and the start-up scan that hands the
// files of ended processes to the ready folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vedodado {

class FileLock;

// Holds this process's lock file once taken; the deleter unlocks it.
using ProcessLockSlot = std::shared_ptr<std::unique_ptr<FileLock>>;

std::string GetLockDir();
std::string GetPrepareDir();
std::string GetReadyDir();
int64_t NowMs();
// Set once by the first writer registry; 0 before.
std::atomic<int64_t>& StoreStartMs();

std::string RecordFileName(int64_t ms, int32_t key, const std::string& pid);
// Text after the last "_" (the whole name without one).
std::string NameProcessField(const std::string& name);
// Leading signed decimal of the name; 0 when it does not begin with one.
int64_t NameTimeField(const std::string& name);

void AcquireProcessLock(const ProcessLockSlot& slot);
void RecoverRecordFiles();
bool IsExpired(const std::string& path);
void ClearFolder(const std::string& folder);
void PruneReadyFolder(const std::string& folder);
void MoveToReadyFolder(const std::string& path);

}  // namespace vedodado

namespace vedodado {
// Deletes `path` only when it lies inside the log root or the text-log
// folder (no ".." component); false otherwise or when the deletion fails.
bool RemoveLogFile(const std::string& path);
}  // namespace vedodado
