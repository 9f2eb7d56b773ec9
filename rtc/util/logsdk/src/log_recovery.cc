#include "rtc/util/logsdk/src/log_recovery.h"

#include <json/json.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "rtc/util/http_client/async_http_client.h"
#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/record/record_file.h"
#include "rtc/util/logsdk/src/record/record_folders.h"
#include "src/vexa/base/sync_channel.h"
#include "src/vexa/base/vx_json.h"

namespace vedodado {

namespace {
// Attempts of one piece before the upload gives up until the next start;
// pauses double from the first retry pause up to 30 s.
constexpr int kRecoveryMaxAttempts = 6;
constexpr int64_t kRecoveryMaxPauseMs = 30000;
constexpr uint32_t kRecoveryReplyFinished = 4005;
}  // namespace

LogRecoveryManager::LogRecoveryManager() : signals_(SyncChannel::Create()) {
  RecoverPendingJobs();
}

LogRecoveryManager::~LogRecoveryManager() {
  signals_->Notify();
  {
    std::lock_guard<std::mutex> g(mutex_);
    running_ = false;
    wake_.notify_all();
  }
  // Workers use the manager's members: wait for them to end.
  WaitForWorkers();
  ClearOtherLogDir();
}

void LogRecoveryManager::WaitForWorkers() {
  std::unique_lock<std::mutex> lock(mutex_);
  workers_done_.wait(lock, [this] { return active_workers_ == 0; });
}

void LogRecoveryManager::StartWorker(std::function<void()> work) {
  ++active_workers_;
  std::thread([this, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> g(mutex_);
    --active_workers_;
    workers_done_.notify_all();
  }).detach();
}

void LogRecoveryManager::SetDeviceId(const std::string& device_id) {
  std::lock_guard<std::mutex> g(mutex_);
  if (device_id_.empty()) device_id_ = device_id;
}

void LogRecoveryManager::SetUploadUrl(const std::string& url) {
  std::lock_guard<std::mutex> g(mutex_);
  upload_url_ = url;
}

void LogRecoveryManager::SetJobUploadParams(uint32_t job_id, int32_t upload_type,
                                            int32_t upload_value) {
  std::lock_guard<std::mutex> g(mutex_);
  job_params_[job_id] = {upload_type, upload_value};
}

void LogRecoveryManager::ClearOtherLogDir() {
  const std::string folder = GetLogSdkConfig().GetOtherLogDir();
  for (const std::string& name : FileUtil::ListDir(folder, 0)) RemoveLogFile(folder + "/" + name);
}

void LogRecoveryManager::SweepTextLogDir(std::vector<std::string>* pending_locks) {
  const std::string folder = GetLogSdkConfig().GetTextLogDir();
  const uint64_t expire = GetLogSdkConfig().GetTextLogExpireTime();
  for (const std::string& name : FileUtil::ListDir(folder, 0)) {
    std::string path = folder + "/" + name;
    int64_t created = -1;
    int64_t modified = -1;
    FileUtil::GetFileTimes(path, created, modified);
    if (modified < 0 && created < 0) continue;
    uint64_t age = static_cast<uint64_t>(static_cast<int64_t>(std::time(nullptr)) - modified);
    if (age > expire) {
      RemoveLogFile(path);
    } else if (name.find(".lock") != std::string::npos) {
      pending_locks->push_back(path);
    }
  }
}

void LogRecoveryManager::RecoverPendingJobs() {
  ClearOtherLogDir();
  std::vector<std::string> locks;
  SweepTextLogDir(&locks);
  for (const std::string& path : locks) {
    auto lock = std::make_shared<FileLock>(path);
    if (!lock->TryLock(false)) continue;
    size_t at = path.rfind(".lock");
    if (at == std::string::npos) {
      lock->Unlock();
      continue;
    }
    std::string stem = path.substr(0, at);
    if (FileUtil::Exists(stem + ".zip") && FileUtil::Exists(stem + ".json")) {
      std::lock_guard<std::mutex> g(mutex_);
      StartWorker([this, stem, lock, path] { ResumeJob(stem + ".json", stem + ".zip", lock, path); });
    } else {
      RemoveLogFile(stem + ".zip");
      RemoveLogFile(stem + ".json");
      lock->Unlock();
      RemoveLogFile(path);
    }
  }
}

std::vector<std::string> LogRecoveryManager::SelectTextLogs(int64_t start, int64_t end) {
  std::vector<std::string> out;
  const std::string folder = GetLogSdkConfig().GetTextLogDir();
  for (const std::string& name : FileUtil::ListDir(folder, 0)) {
    if (name.find(".log") == std::string::npos) continue;
    std::string path = folder + "/" + name;
    int64_t created = -1;
    int64_t modified = -1;
    FileUtil::GetFileTimes(path, created, modified);
    if (created < 0 || modified < 0) continue;
    if (static_cast<uint64_t>(created) < static_cast<uint64_t>(end) &&
        static_cast<uint64_t>(modified) > static_cast<uint64_t>(start)) {
      out.push_back(path);
    }
  }
  return out;
}

void LogRecoveryManager::AddJob(uint32_t job_id, const std::vector<std::string>& files,
                                bool delete_sources) {
  std::lock_guard<std::mutex> g(mutex_);
  if (upload_url_.empty()) return;
  if (!GetLogSdkConfig().IsRecoveryUploadUrlAllowed(upload_url_)) {
    std::printf("log recovery upload url refused\n");
    return;
  }
  StartWorker([this, job_id, files, delete_sources] { PackAndUpload(job_id, files, delete_sources); });
}

void LogRecoveryManager::PackAndUpload(uint32_t job_id, std::vector<std::string> files,
                                       bool delete_sources) {
  RecoveryJob job;
  job.job_id = job_id;
  {
    std::lock_guard<std::mutex> g(mutex_);
    job.device_id = device_id_;
    job.upload_url = upload_url_;
  }
  if (files.empty() || files[0].empty() || files[0].find('/') == std::string::npos) {
    ReportJobError(2, job);
    return;
  }
  std::string folder = files[0].substr(0, files[0].rfind('/') + 1);
  std::string stem = folder + std::to_string(job_id) + "_" + std::to_string(NowMs());
  std::string package = stem + ".zip";
  std::string job_path = stem + ".json";
  std::string lock_path = stem + ".lock";
  FileLock lock(lock_path);
  if (!lock.TryLock(true)) {
    // Working without the lock would let another process pack the same job.
    std::printf("lock file failed\n");
    return;
  }
  RemoveLogFile(package);
  if (!BuildPackage(files, package)) {
    ReportJobError(3, job);
    lock.Unlock();
    RemoveLogFile(lock_path);
    return;
  }
  if (delete_sources) {
    for (const std::string& f : files) RemoveLogFile(f);
  }
  job.filesize = FileUtil::GetFileSize(package);
  if (job.filesize > kRecoveryPackageLimit) {
    ReportJobError(1, job);
    RemoveLogFile(package);
    lock.Unlock();
    RemoveLogFile(lock_path);
    return;
  }
  job.filename = package;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = job_params_.find(job_id);
    if (it != job_params_.end()) {
      job.upload_type = it->second.first;
      job.upload_value = it->second.second;
    }
  }
  WriteJobFile(job, job_path);
  UploadPackage(job, package, job_path);
  if (job.sendsize == job.filesize) {
    RemoveLogFile(job_path);
    lock.Unlock();
    RemoveLogFile(lock_path);
  } else {
    lock.Unlock();
  }
}

void LogRecoveryManager::ResumeJob(std::string job_path, std::string package_path,
                                   std::shared_ptr<FileLock> lock, std::string lock_path) {
  RecoveryJob job = ReadJobFile(job_path);
  if (job.filesize > kRecoveryPackageLimit) {
    ReportJobError(1, job);
    return;
  }
  // Only https URLs that the allow-list accepts receive a package.
  if (!GetLogSdkConfig().IsRecoveryUploadUrlAllowed(job.upload_url)) {
    lock->Unlock();
    return;
  }
  UploadPackage(job, package_path, job_path);
  if (job.sendsize == job.filesize) {
    RemoveLogFile(job_path);
    lock->Unlock();
    RemoveLogFile(lock_path);
  } else {
    lock->Unlock();
  }
}

bool LogRecoveryManager::BuildPackage(const std::vector<std::string>& files,
                                      const std::string& package) {
  if (files.empty() || package.empty()) return false;
  zipFile zip = zipOpen64(package.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  std::vector<char> buffer(102400);
  for (const std::string& file : files) {
    zip_fileinfo info{};
    std::string entry = FileUtil::GetFileName(file);
    if (zipOpenNewFileInZip3_64(zip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, 9, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                0) != ZIP_OK) {
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      std::streamsize n = in.gcount();
      if (n <= 0) break;
      if (zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(n)) != ZIP_OK) break;
      if (in) FileUtil::SleepMs(10);
    }
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  return true;
}

void LogRecoveryManager::WriteJobFile(const RecoveryJob& job, const std::string& path) {
  Json::Value root(Json::objectValue);
  root["device_id"] = job.device_id;
  root["filename"] = job.filename;
  root["filesize"] = Json::UInt64(job.filesize);
  root["job_id"] = Json::UInt(job.job_id);
  root["sendsize"] = Json::UInt64(job.sendsize);
  root["upload_type"] = Json::UInt(static_cast<uint32_t>(job.upload_type));
  root["upload_url"] = job.upload_url;
  root["upload_value"] = Json::UInt(static_cast<uint32_t>(job.upload_value));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << vexa::JsonToCompactString(root) << "\n";
}

RecoveryJob LogRecoveryManager::ReadJobFile(const std::string& path) {
  RecoveryJob job;
  std::ifstream in(path, std::ios::binary);
  if (!in) return job;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json::Value root;
  if (!vexa::JsonParse(text, root) || !root.isObject() || root.empty()) return job;
  uint32_t u = 0;
  if (vexa::JsonGetUInt(root, "job_id", u)) job.job_id = u;
  vexa::JsonGetString(root, "filename", job.filename);
  if (root["filesize"].isUInt64()) job.filesize = root["filesize"].asUInt64();
  if (root["sendsize"].isUInt64()) job.sendsize = root["sendsize"].asUInt64();
  int32_t i = 0;
  if (vexa::JsonGetInt(root, "upload_type", i)) job.upload_type = i;
  if (vexa::JsonGetUInt(root, "upload_value", u)) job.upload_value = static_cast<int32_t>(u);
  vexa::JsonGetString(root, "device_id", job.device_id);
  vexa::JsonGetString(root, "upload_url", job.upload_url);
  return job;
}

uint64_t LogRecoveryManager::PieceSize(const RecoveryJob& job) {
  if (job.upload_type == 0) {
    if (job.upload_value == 0) return 20480;
    uint64_t divisor = static_cast<uint64_t>(static_cast<int64_t>(job.upload_value));
    return job.filesize / divisor + 1;
  }
  return job.upload_value > 0 ? static_cast<uint64_t>(job.upload_value) : 20480;
}

void LogRecoveryManager::PauseMs(int64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !running_.load(); });
}

void LogRecoveryManager::UploadPackage(RecoveryJob& job, const std::string& package,
                                       const std::string& job_path) {
  if (job.sendsize == job.filesize) return;
  uint64_t piece = PieceSize(job);
  std::ifstream in(package, std::ios::binary);
  if (!in || piece == 0 || piece > kRecoveryPackageLimit + 1) return;
  std::string buffer(static_cast<size_t>(piece), '\0');
  if (job.sendsize > 0) in.seekg(static_cast<std::streamoff>(job.sendsize));
  std::map<std::string, std::string> headers = {{"jobId", std::to_string(job.job_id)},
                                                {"totalSize", std::to_string(job.filesize)},
                                                {"deviceId", job.device_id},
                                                {"code", "0"}};
  bool finished = false;
  bool gave_up = false;
  while (running_.load() && in && !in.eof()) {
    in.read(buffer.data(), static_cast<std::streamsize>(piece));
    std::streamsize n = in.gcount();
    headers["offset"] = std::to_string(job.sendsize);
    std::string body(buffer.data(), static_cast<size_t>(n));
    std::string reply;
    bool ok = PostToServer(job.upload_url, headers, body, reply);
    int64_t pause = retry_pause_ms_.load();
    for (int attempt = 1; !ok; ++attempt) {
      if (!running_.load()) break;
      Json::Value parsed;
      uint32_t code = 0;
      if (vexa::JsonParse(reply, parsed)) vexa::JsonGetUInt(parsed, "code", code);
      if (code == kRecoveryReplyFinished) {
        finished = true;
        break;
      }
      if (attempt >= kRecoveryMaxAttempts) {
        gave_up = true;
        break;
      }
      PauseMs(pause);
      pause = std::min(pause * 2, kRecoveryMaxPauseMs);
      reply.clear();
      ok = PostToServer(job.upload_url, headers, body, reply);
    }
    if (!running_.load() || finished || gave_up) break;
    job.sendsize += static_cast<uint64_t>(n);
    WriteJobFile(job, job_path);
    PauseMs(retry_pause_ms_.load());
  }
  in.close();
  if (finished) job.sendsize = job.filesize;
  if (job.sendsize == job.filesize) RemoveLogFile(package);
}

bool LogRecoveryManager::PostToServer(const std::string& url,
                                      const std::map<std::string, std::string>& headers,
                                      const std::string& body, std::string& reply) {
  struct Outcome {
    std::mutex mutex;
    bool result = false;
    std::string reply;
  };
  auto outcome = std::make_shared<Outcome>();
  std::shared_ptr<SyncChannel> signals = signals_;
  {
    HttpClientFactory factory;
    std::unique_ptr<IHttpClient> client = factory.CreateClient(false);
    if (!client) return false;
    for (const auto& [name, value] : headers) client->SetHeader(name, value);
    client->Post(
        url, body,
        [outcome, signals](int status, const std::string& response) {
          {
            std::lock_guard<std::mutex> g(outcome->mutex);
            outcome->result = status >= 200 && status <= 299;
            outcome->reply = response;
          }
          signals->Notify();
        },
        5000);
    bool value = false;
    SyncChannel::WaitFor(signals, 10'000'000'000LL, &value);
  }
  std::lock_guard<std::mutex> g(outcome->mutex);
  reply = outcome->reply;
  return outcome->result;
}

void LogRecoveryManager::ReportJobError(int32_t code, const RecoveryJob& job) {
  if (!GetLogSdkConfig().IsRecoveryUploadUrlAllowed(job.upload_url)) return;
  std::map<std::string, std::string> headers = {{"jobId", std::to_string(job.job_id)},
                                                {"totalSize", std::to_string(job.filesize)},
                                                {"offset", std::to_string(job.sendsize)},
                                                {"deviceId", job.device_id},
                                                {"code", std::to_string(code)}};
  std::string reply;
  if (!PostToServer(job.upload_url, headers, std::string(), reply)) {
    std::printf("upload error message failed\n");
  }
}

}  // namespace vedodado
