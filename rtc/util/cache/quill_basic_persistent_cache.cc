#include "rtc/util/cache/quill_basic_persistent_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <json/json.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/file_io.h"
#include "platform/registry.h"
#include "rtc/util/cache/quill_basic_persistent_cache_impl.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado::basic {
namespace {

constexpr char kRegistryKeyPath[] = "Software\\VedodAdoSDK";
constexpr char kCrcPrefix[] = "crc32_";
constexpr char kLogTag[] = "RtcUtil";
constexpr char kMaskedValue[] = "***";
constexpr char kBuiltInCipherKey[] = "40152937061428305917264803159270";

// Process-wide state, each created on first use.
RWGuard& OperationGuard() {
  static RWGuard* guard = new RWGuard();
  return *guard;
}
RWGuard& StorageGuard() {
  static RWGuard* guard = new RWGuard();
  return *guard;
}
std::map<std::string, std::string>& MemoryTable() {
  static auto* table = new std::map<std::string, std::string>();
  return *table;
}
std::shared_ptr<PersistentCache>& InstalledStore() {
  static auto* store = new std::shared_ptr<PersistentCache>();
  return *store;
}
std::shared_ptr<PersistentCache> DefaultStore() {
  static auto* store = new std::shared_ptr<PersistentCache>(std::make_shared<PersistentCache>());
  return *store;
}

// Never destroyed: engine threads still running while the process exits
// may read the settings.
std::mutex& SettingsMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
double& DefaultDays() {
  static double days = 14.0;
  return days;
}
std::string& CipherKey() {
  static std::string* key = new std::string(kBuiltInCipherKey);
  return *key;
}

std::atomic<int32_t> g_lock_wait_ms{500};

std::shared_ptr<PersistentCache> CurrentStore() {
  RWGuard::SharedScope scope(&StorageGuard());
  std::shared_ptr<PersistentCache> store = InstalledStore();
  return store ? store : DefaultStore();
}

PersistentCacheImpl MakeImpl(const std::shared_ptr<PersistentCache>& store) {
  std::string key;
  double days;
  {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    key = CipherKey();
    days = DefaultDays();
  }
  // Read-and-clear: the first read of an entry takes it out of the store.
  auto reader = [store](const std::string& name) -> std::string {
    std::string text = store->Read(name);
    store->Write(name, std::string());
    VD_LOG_FN(kLogInfo, kLogTag, "vedodado::basic::PersistentCacheImpl::Get")
        << "persistentcache_set_value, key: " << name << ", value: ";
    return text;
  };
  auto writer = [store](const std::string& name, const std::string& text) {
    store->Write(name, text);
  };
  return PersistentCacheImpl(&MemoryTable(), std::move(reader), std::move(writer), std::move(key),
                             days);
}

// Lock file of the file store: exclusive, shared with nobody, in this or any
// other process (flock locks belong to the open file description).
class CacheFileLock {
 public:
  explicit CacheFileLock(std::string path) : path_(std::move(path)) {}
  ~CacheFileLock() { Release(); }
  CacheFileLock(const CacheFileLock&) = delete;
  CacheFileLock& operator=(const CacheFileLock&) = delete;

  bool Acquire() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(g_lock_wait_ms.load());
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  void Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};


bool WriteFileTruncating(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return (::close(fd) == 0) && ok;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Announces a cache access to the engine created last (types 3 read, 4 write).
void Announce(int32_t type, const std::string& key);

}  // namespace

// ----- registry store -----

void PersistentCache::Write(const std::string& name, const std::string& value) {
  auto key = platform::RegistryKey::Open(kRegistryKeyPath);
  if (!key) key = platform::RegistryKey::Create(kRegistryKeyPath);
  if (!key) return;
  if (key->SetString(name, value)) key->SetDword(kCrcPrefix + name, CacheCrc32(value));
}

std::string PersistentCache::Read(const std::string& name) {
  auto key = platform::RegistryKey::Open(kRegistryKeyPath);
  if (!key) return std::string();
  auto raw = key->Query(name);
  if (!raw || raw->data.empty()) return std::string();
  auto check = key->Query(kCrcPrefix + name);
  if (!check || check->data.size() < 4) return std::string();
  uint32_t stored_crc = 0;
  for (int i = 0; i < 4; ++i) {
    stored_crc |= static_cast<uint32_t>(static_cast<unsigned char>(check->data[i])) << (8 * i);
  }
  std::string text = raw->data.substr(0, raw->data.find('\0'));
  if (CacheCrc32(text) != stored_crc) return std::string();
  return text;
}

// ----- static operations -----

std::string PersistentCache::GetValue(const std::string& key) {
  std::shared_ptr<PersistentCache> store = CurrentStore();
  PersistentCacheImpl impl = MakeImpl(store);
  std::string value;
  {
    RWGuard::Scope scope(&OperationGuard());
    value = impl.Get(key);
  }
  VD_LOG_FN(kLogDebug, kLogTag, "vedodado::basic::PersistentCache::GetValue")
      << "persistentcache_get_value, key: " << key << ", value: " << kMaskedValue;
  Announce(kBusEventCacheRead, key);
  return value;
}

void PersistentCache::SetValue(const std::string& key, const std::string& value, int kind,
                               double expire_days) {
  (void)kind;  // callers pass 0; it is not recorded
  std::shared_ptr<PersistentCache> store = CurrentStore();
  PersistentCacheImpl impl = MakeImpl(store);
  {
    RWGuard::Scope scope(&OperationGuard());
    impl.Set(key, value, expire_days);
  }
  VD_LOG_FN(kLogDebug, kLogTag, "vedodado::basic::PersistentCache::SetValue")
      << "persistentcache_set_value, key: " << key << ", value: " << kMaskedValue;
  Announce(kBusEventCacheWrite, key);
}

void PersistentCache::SetStorage(std::shared_ptr<PersistentCache> store) {
  std::shared_ptr<PersistentCache> previous;
  {
    RWGuard::Scope scope(&StorageGuard());
    previous = std::exchange(InstalledStore(), std::move(store));
  }
  // The replaced store goes when the last operation holding it has ended.
}

void PersistentCache::SetDefaultExpireDays(double days) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  DefaultDays() = days;
}

double PersistentCache::DefaultExpireDays() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return DefaultDays();
}

bool PersistentCache::SetCipherKey(const std::string& key) {
  if (key.size() != 32) return false;
  std::lock_guard<std::mutex> lock(SettingsMutex());
  CipherKey() = key;
  return true;
}

std::string PersistentCache::DefaultCipherKey() { return kBuiltInCipherKey; }

void PersistentCache::ClearMemoryForTesting() {
  RWGuard::Scope scope(&OperationGuard());
  MemoryTable().clear();
}

// ----- file store -----

FilePersistentCache::FilePersistentCache(std::string path)
    : path_(std::move(path)), document_(std::make_unique<Json::Value>()) {}

FilePersistentCache::~FilePersistentCache() = default;

void FilePersistentCache::SetLockWaitMs(int32_t ms) { g_lock_wait_ms.store(ms < 0 ? 0 : ms); }

bool FilePersistentCache::Refresh() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return true;  // no file: the document answers
  // The file is read again on every operation: a modification time in whole
  // seconds misses changes another process makes within the same second.
  std::string text;
  if (!platform::ReadWholeFile(path_, &text)) return false;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors) ||
      !parsed.isObject()) {
    return false;
  }
  *document_ = std::move(parsed);
  last_modified_ = static_cast<int64_t>(st.st_mtime);
  return true;
}

std::string FilePersistentCache::Read(const std::string& name) {
  CacheFileLock lock(path_ + ".lock");
  if (!lock.Acquire()) return std::string();
  if (!Refresh()) return std::string();
  if (!document_->isObject()) return std::string();
  const Json::Value* member = document_->find(name.data(), name.data() + name.size());
  if (member == nullptr || !member->isString()) return std::string();
  return member->asString();
}

void FilePersistentCache::Write(const std::string& name, const std::string& value) {
  CacheFileLock lock(path_ + ".lock");
  if (!lock.Acquire()) return;
  Refresh();  // a failure keeps the document as it was
  if (!document_->isObject()) *document_ = Json::Value(Json::objectValue);
  (*document_)[name] = Json::Value(value);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  const std::string text = Json::writeString(builder, *document_) + "\n";
  if (WriteFileTruncating(path_, text)) last_modified_ = NowSeconds();
}

namespace {
void Announce(int32_t type, const std::string& key) {
  BusEvent event(static_cast<uint32_t>(type), VD_FROM_HERE);
  event.AddArg("key", MakeBusArg(key)).AddArg("value", MakeBusArg(std::string(kMaskedValue)));
  event.PostToLatest();
}
}  // namespace

}  // namespace vedodado::basic
