// Log recovery: on the server's request the text log files of a period are
// packed into a zip package, described in a JSON job file and guarded by a
// lock file, and uploaded piece by piece over HTTPS by one worker thread per
// job; unfinished jobs resume at the next start. Packages go only to https
// URLs that the recovery upload allow-list accepts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vedodado {

class FileLock;
class SyncChannel;

struct RecoveryJob {
  uint32_t job_id = 0;
  std::string filename;
  uint64_t filesize = 0;
  uint64_t sendsize = 0;
  int32_t upload_type = 0;
  int32_t upload_value = 0;
  std::string device_id;
  std::string upload_url;
};

inline constexpr uint64_t kRecoveryPackageLimit = 20971520;

class LogRecoveryManager {
 public:
  LogRecoveryManager();
  ~LogRecoveryManager();

  void SetDeviceId(const std::string& device_id);
  void SetUploadUrl(const std::string& url);
  void SetJobUploadParams(uint32_t job_id, int32_t upload_type, int32_t upload_value);
  std::vector<std::string> SelectTextLogs(int64_t start, int64_t end);
  void AddJob(uint32_t job_id, const std::vector<std::string>& files, bool delete_sources);

  static bool BuildPackage(const std::vector<std::string>& files, const std::string& package);
  static void WriteJobFile(const RecoveryJob& job, const std::string& path);
  static RecoveryJob ReadJobFile(const std::string& path);
  static uint64_t PieceSize(const RecoveryJob& job);

  // Waits until every worker started so far has ended.
  void WaitForWorkers();
  // Tests: the first retry pause (default 1000 ms).
  void SetRetryPauseForTest(int64_t ms) { retry_pause_ms_ = ms; }

 private:
  void RecoverPendingJobs();
  void ClearOtherLogDir();
  void SweepTextLogDir(std::vector<std::string>* pending_locks);
  void PackAndUpload(uint32_t job_id, std::vector<std::string> files, bool delete_sources);
  void ResumeJob(std::string job_path, std::string package_path,
                 std::shared_ptr<FileLock> lock, std::string lock_path);
  void UploadPackage(RecoveryJob& job, const std::string& package, const std::string& job_path);
  bool PostToServer(const std::string& url, const std::map<std::string, std::string>& headers,
                    const std::string& body, std::string& reply);
  void ReportJobError(int32_t code, const RecoveryJob& job);
  void PauseMs(int64_t ms);
  // Runs `work` on a detached worker thread that the manager counts, so that
  // its destruction waits for the workers that use its members.
  void StartWorker(std::function<void()> work);

  std::atomic<bool> running_{true};
  int active_workers_ = 0;
  std::condition_variable workers_done_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<uint32_t, std::pair<int32_t, int32_t>> job_params_;
  std::string device_id_;
  std::string upload_url_;
  std::shared_ptr<SyncChannel> signals_;
  std::atomic<int64_t> retry_pause_ms_{1000};
};

}  // namespace vedodado
