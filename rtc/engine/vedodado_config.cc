#include "rtc/engine/vedodado_config.h"

#include <array>
#include <limits>
#include <mutex>
#include <random>
#include <utility>

#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"

namespace vedodado {
namespace {

using ValueKind = VedodAdoConfig::ValueKind;
using Value = std::shared_ptr<const void>;

enum WriteWay : uint8_t { kNoWrite, kPlain, kCreation, kForward };
enum GlobalWay : uint8_t { kNoGlobal, kGuarded, kUnguarded };

struct KeySpec {
  ValueKind kind;
  uint8_t read_way;  // 0 = no getter
  WriteWay write;
  GlobalWay global;
};

constexpr KeySpec kKeys[VedodAdoConfig::kKeyCount] = {
    {ValueKind::kInt32, 1, kCreation, kGuarded},  // 0 EnvKind
    {ValueKind::kText, 2, kCreation, kNoGlobal},  // 1 AppId
    {ValueKind::kText, 3, kForward, kGuarded},  // 2 CachedRtcSid
    {ValueKind::kText, 1, kPlain, kGuarded},  // 3 BusinessId
    {ValueKind::kInt32, 1, kPlain, kUnguarded},  // 4 AudioVolumeIndicationInterval
    {ValueKind::kBool, 1, kPlain, kUnguarded},  // 5 AutoPublish
    {ValueKind::kBool, 1, kPlain, kUnguarded},  // 6 EnableDeadAssert
    {ValueKind::kBool, 1, kPlain, kUnguarded},  // 7 AudioShutdownFlag
    {ValueKind::kPostProcessing, 1, kCreation, kGuarded},  // 8 PostProcessingInfo
    {ValueKind::kTextList, 1, kPlain, kGuarded},  // 9 ConfigHosts
    {ValueKind::kTextList, 1, kCreation, kGuarded},  // 10 ExtraHosts
    {ValueKind::kTextList, 1, kPlain, kGuarded},  // 11 AccessHosts
    {ValueKind::kText, 1, kCreation, kGuarded},  // 12 DebugAccessHost
    {ValueKind::kText, 1, kPlain, kUnguarded},  // 13 CustomMediaServerIp
    {ValueKind::kText, 3, kNoWrite, kNoGlobal},  // 14 RtcSid
    {ValueKind::kBool, 1, kPlain, kUnguarded},  // 15 EnableVexaLogFile
    {ValueKind::kInt32, 1, kPlain, kUnguarded},  // 16 VideoEncoderCodecName
    {ValueKind::kText, 1, kPlain, kUnguarded},  // 17 SimulatorType
    {ValueKind::kInt32, 1, kPlain, kUnguarded},  // 18 VideoEncoderCodecMode
    {ValueKind::kBool, 1, kPlain, kUnguarded},  // 19 AutoAudioCapture
    {ValueKind::kInt32, 0, kNoWrite, kUnguarded},  // 20 MediaControlDefault
    {ValueKind::kText, 1, kPlain, kGuarded},  // 21 ProjectKey
    {ValueKind::kText, 2, kPlain, kNoGlobal},  // 22 RoomUserKey
    {ValueKind::kNone, 0, kNoWrite, kNoGlobal},  // 23
    {ValueKind::kInt64, 2, kPlain, kNoGlobal},  // 24 CreateTime
    {ValueKind::kText, 2, kPlain, kGuarded},  // 25 Aid
    {ValueKind::kText, 2, kPlain, kGuarded},  // 26 CommonExtraInfo
    {ValueKind::kText, 1, kPlain, kGuarded},  // 27 LogSdkWebsocketUrl
    {ValueKind::kProxy, 1, kPlain, kGuarded},  // 28 HttpProxy
    {ValueKind::kProxy, 1, kPlain, kGuarded},  // 29 HttpsProxy
    {ValueKind::kProxy, 1, kPlain, kGuarded},  // 30 Socks5Proxy
    {ValueKind::kBool, 1, kForward, kGuarded},  // 31 EnableAutoTest
    {ValueKind::kText, 3, kForward, kUnguarded},  // 32 LogLocation
    {ValueKind::kText, 1, kPlain, kGuarded},  // 33 AutoTestParams
    {ValueKind::kText, 1, kCreation, kGuarded},  // 34 ExpectedIdc
    {ValueKind::kBool, 1, kPlain, kGuarded},  // 35 LogWebsocketEnabled
    {ValueKind::kNone, 0, kNoWrite, kNoGlobal},  // 36
    {ValueKind::kBool, 1, kPlain, kUnguarded},  // 37 RequireP2p
    {ValueKind::kText, 2, kCreation, kGuarded},  // 38 WebrtcLogLevel
    {ValueKind::kText, 2, kCreation, kGuarded},  // 39 KaConfigure
    {ValueKind::kNat64, 1, kCreation, kGuarded},  // 40 Nat64Config
    {ValueKind::kUInt32, 2, kPlain, kGuarded},  // 41 VendorType
    {ValueKind::kBool, 2, kPlain, kGuarded},  // 42 VendorOversea
    {ValueKind::kText, 2, kPlain, kGuarded},  // 43 VendorServiceType
    {ValueKind::kText, 2, kCreation, kGuarded},  // 44 FgConfig
    {ValueKind::kUInt32, 2, kPlain, kNoGlobal},  // 45 ChannelProfile
    {ValueKind::kText, 2, kCreation, kNoGlobal},  // 46 EngineWhitelistConfig
    {ValueKind::kInt32, 1, kPlain, kUnguarded},  // 47 EnableAndroidAppMemoryRss
    {ValueKind::kText, 1, kPlain, kGuarded},  // 48 AbLabel
    {ValueKind::kText, 1, kPlain, kUnguarded},  // 49 CoverageFileName
    {ValueKind::kPortRange, 1, kCreation, kGuarded},  // 50 IceLocalPortRange
    {ValueKind::kCacheSetting, 3, kForward, kGuarded},  // 51 PersistentCacheConfig
    {ValueKind::kBool, 2, kCreation, kGuarded},  // 52 EnableKaMedia
    {ValueKind::kInt32, 1, kCreation, kGuarded},  // 53 AudioSourceNumbers
    {ValueKind::kEncodeLimits, 1, kCreation, kGuarded},  // 54 VideoEncodeConfig
    {ValueKind::kServerPortRange, 1, kCreation, kGuarded},  // 55 IceP2sPortRange
    {ValueKind::kNone, 0, kNoWrite, kNoGlobal},  // 56
    {ValueKind::kUInt32, 2, kPlain, kNoGlobal},  // 57 EffectI420Mode
    {ValueKind::kNone, 0, kNoWrite, kNoGlobal},  // 58
    {ValueKind::kText, 1, kForward, kGuarded},  // 59 ResourceManagerUrl
    {ValueKind::kTextList, 2, kPlain, kNoGlobal},  // 60 CloudProxies
    {ValueKind::kInt32List, 2, kPlain, kNoGlobal},  // 61 CloudProxyPorts
    {ValueKind::kNone, 0, kNoWrite, kNoGlobal},  // 62
    {ValueKind::kText, 2, kPlain, kNoGlobal},  // 63 MediaServerIp
    {ValueKind::kNone, 0, kNoWrite, kNoGlobal},  // 64
    {ValueKind::kText, 3, kForward, kUnguarded},  // 65 LogExpireParams
    {ValueKind::kDecoderList, 1, kPlain, kGuarded},  // 66 VideoDecoderConfig
};

constexpr int kInstallIdKey = 14;
constexpr int kCachedInstallIdKey = 2;
constexpr char kInstallIdCacheKey[] = "rtc_sid";

bool ValidKey(int key) { return key >= 0 && key < VedodAdoConfig::kKeyCount; }

// The process-wide table. Guarded by its own mutex: engine threads read it
// through default makers while the application may write it.
struct Globals {
  std::mutex mutex;
  std::array<Value, VedodAdoConfig::kKeyCount> slots;
};
Globals& GlobalTable() {
  static auto* globals = new Globals();
  return *globals;
}
Value GlobalSlot(int key) {
  Globals& g = GlobalTable();
  std::lock_guard<std::mutex> lock(g.mutex);
  return g.slots[key];
}
void SetGlobalSlot(int key, Value value) {
  Value previous;
  Globals& g = GlobalTable();
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    previous = std::exchange(g.slots[key], std::move(value));
  }
}

// The install identifier's own mutex. Recursive: reading or writing the
// persistent cache announces the access on the bus, whose listeners may ask
// for the identifier again on the same thread.
std::recursive_mutex& InstallIdMutex() {
  static auto* m = new std::recursive_mutex();
  return *m;
}

// Built-in default of a key; empty for keys without one.
Value BuiltinDefault(int key) {
  switch (key) {
    case 0: return std::make_shared<const int32_t>(0);
    case 1: return std::make_shared<const std::string>(std::string());
    case 3: return std::make_shared<const std::string>(std::string());
    case 4: return std::make_shared<const int32_t>(std::numeric_limits<int32_t>::min());
    case 5: return std::make_shared<const bool>(true);
    case 6: return std::make_shared<const bool>(false);
    case 7: return std::make_shared<const bool>(true);
    case 9: return std::make_shared<const std::vector<std::string>>(std::vector<std::string>());
    case 10: return std::make_shared<const std::vector<std::string>>(std::vector<std::string>());
    case 11: return std::make_shared<const std::vector<std::string>>(std::vector<std::string>());
    case 12: return std::make_shared<const std::string>(std::string());
    case 13: return std::make_shared<const std::string>(std::string());
    case 15: return std::make_shared<const bool>(false);
    case 16: return std::make_shared<const int32_t>(0);
    case 17: return std::make_shared<const std::string>(std::string());
    case 18: return std::make_shared<const int32_t>(0);
    case 19: return std::make_shared<const bool>(true);
    case 20: return std::make_shared<const int32_t>(-1);
    case 21: return std::make_shared<const std::string>(std::string());
    case 22: return std::make_shared<const std::string>(std::string());
    case 24: return std::make_shared<const int64_t>(0);
    case 25: return std::make_shared<const std::string>(std::string("1303"));
    case 26: return std::make_shared<const std::string>(std::string());
    case 27: return std::make_shared<const std::string>(std::string());
    case 31: return std::make_shared<const bool>(false);
    case 32: return std::make_shared<const std::string>(std::string());
    case 33: return std::make_shared<const std::string>(std::string());
    case 34: return std::make_shared<const std::string>(std::string());
    case 35: return std::make_shared<const bool>(false);
    case 37: return std::make_shared<const bool>(false);
    case 38: return std::make_shared<const std::string>(std::string());
    case 39: return std::make_shared<const std::string>(std::string());
    case 41: return std::make_shared<const uint32_t>(0u);
    case 42: return std::make_shared<const bool>(false);
    case 43: return std::make_shared<const std::string>(std::string());
    case 44: return std::make_shared<const std::string>(std::string());
    case 45: return std::make_shared<const uint32_t>(0u);
    case 46: return std::make_shared<const std::string>(std::string());
    case 47: return std::make_shared<const int32_t>(-1);
    case 48: return std::make_shared<const std::string>(std::string());
    case 49: return std::make_shared<const std::string>(std::string());
    case 51: return std::make_shared<const PersistentCacheSetting>(PersistentCacheSetting());
    case 52: return std::make_shared<const bool>(true);
    case 53: return std::make_shared<const int32_t>(0);
    case 57: return std::make_shared<const uint32_t>(0u);
    case 59: return std::make_shared<const std::string>(std::string());
    case 60: return std::make_shared<const std::vector<std::string>>(std::vector<std::string>());
    case 61: return std::make_shared<const std::vector<int32_t>>(std::vector<int32_t>());
    case 63: return std::make_shared<const std::string>(std::string());
    case 65: return std::make_shared<const std::string>(std::string());
    case 66: return std::make_shared<const DecoderPreferenceList>(DecoderPreferenceList());
    default: return nullptr;
  }
}

std::string CreateRtcSid() {
  std::string id = basic::PersistentCache::GetValue(kInstallIdCacheKey);
  if (id.empty()) {
    std::random_device device;
    const uint32_t first = device();
    const uint32_t second = device();
    const uint32_t third = device();
    id = std::to_string(third) + std::to_string(second) + std::to_string(first);
  }
  basic::PersistentCache::SetValue(kInstallIdCacheKey, id, 0, -1.0);
  SetGlobalSlot(kInstallIdKey, std::make_shared<const std::string>(id));
  return id;
}

Value MakeCachedRtcSid() {
  const std::string id = LoadOrCreateRtcSid();
  std::lock_guard<std::recursive_mutex> lock(InstallIdMutex());
  SetGlobalSlot(kCachedInstallIdKey, std::make_shared<const std::string>(id));
  return GlobalSlot(kCachedInstallIdKey);
}

// Default maker: the process-wide value when set, else the built-in default.
Value DefaultMaker(int key) {
  if (key == kInstallIdKey) return std::make_shared<const std::string>(LoadOrCreateRtcSid());
  Value global = GlobalSlot(key);
  if (global) return global;
  if (key == kCachedInstallIdKey) return MakeCachedRtcSid();
  return BuiltinDefault(key);
}

template <typename T>
T ValueOf(const Value& value) {
  if (!value) return T();
  return *std::static_pointer_cast<const T>(value);
}

template <typename T>
Value Copy(const T* record) {
  if (record == nullptr) return nullptr;
  return std::make_shared<const T>(*record);
}

}  // namespace

std::string LoadOrCreateRtcSid() {
  std::lock_guard<std::recursive_mutex> lock(InstallIdMutex());
  Value existing = GlobalSlot(kInstallIdKey);
  if (existing) return *std::static_pointer_cast<const std::string>(existing);
  return CreateRtcSid();
}

VedodAdoConfig::ValueKind VedodAdoConfig::KindOfKey(int key) {
  return ValidKey(key) ? kKeys[key].kind : ValueKind::kNone;
}

VedodAdoConfig::VedodAdoConfig(std::vector<Value> initial) : store_(std::move(initial)) {}

VedodAdoConfig::~VedodAdoConfig() = default;

void VedodAdoConfig::Create(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentEngineConfig)) return;
  std::vector<Value> initial(kKeyCount);
  {
    Globals& g = GlobalTable();
    std::lock_guard<std::mutex> lock(g.mutex);
    for (int key = 0; key < kKeyCount; ++key) initial[key] = g.slots[key];
  }
  std::shared_ptr<VedodAdoConfig> config(new VedodAdoConfig(std::move(initial)));
  if (!config->EngineExists()) {
    config->store_.Set(1, std::make_shared<const std::string>(context->GetAppId()));
  }
  context->SetComponent<VedodAdoConfig>(kComponentEngineConfig, std::move(config));
}

void VedodAdoConfig::Destroy(const std::shared_ptr<EngineContext>& context) {
  if (context && context->HasComponent(kComponentEngineConfig)) {
    context->RemoveComponent(kComponentEngineConfig);
  }
}

void VedodAdoConfig::ClearGlobals() {
  std::array<Value, kKeyCount> previous;
  Globals& g = GlobalTable();
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    previous.swap(g.slots);
  }
}

bool VedodAdoConfig::EngineExists() const {
  std::shared_ptr<ComponentTable> table =
      ContextRegistry::Instance().FindTableHolding(kComponentEngineConfig, this);
  return table && table->Has(kComponentEngine);
}

bool VedodAdoConfig::AnyEngineExists() {
  bool any = false;
  ContextRegistry::Instance().ForEach([&any](const std::shared_ptr<ComponentTable>& table) {
    if (table && table->Has(kComponentEngine)) any = true;
  });
  return any;
}

int32_t VedodAdoConfig::GetGlobalMediaControlDefault() { return ValueOf<int32_t>(DefaultMaker(20)); }

VedodAdoConfig::Value VedodAdoConfig::Read(int key) const {
  switch (kKeys[key].read_way) {
    case 1:
      return store_.GetOr(static_cast<uint64_t>(key), [key] { return DefaultMaker(key); });
    case 2:
      return store_.GetOr(static_cast<uint64_t>(key), [key] { return BuiltinDefault(key); });
    case 3:
      return DefaultMaker(key);
    default:
      return nullptr;
  }
}

int VedodAdoConfig::Write(int key, Value value) {
  switch (kKeys[key].write) {
    case kPlain:
      return store_.Set(static_cast<uint64_t>(key), value);
    case kCreation:
      if (EngineExists()) return -1;
      store_.Set(static_cast<uint64_t>(key), value);
      return 0;
    case kForward: {
      const bool guarded = kKeys[key].global == kGuarded;
      const int result = SetGlobalImpl(key, kKeys[key].kind, std::move(value), guarded);
      return guarded ? result : 0;
    }
    default:
      return -1;
  }
}

int VedodAdoConfig::SetAtCreationImpl(int key, ValueKind kind, Value value) {
  if (!ValidKey(key) || kKeys[key].kind != kind || kind == ValueKind::kNone) return -1;
  if (EngineExists()) return -1;
  store_.Set(static_cast<uint64_t>(key), std::move(value));
  return 0;
}

int VedodAdoConfig::SetGlobalImpl(int key, ValueKind kind, Value value, bool guarded) {
  if (!ValidKey(key) || kKeys[key].kind != kind || kind == ValueKind::kNone) return -1;
  if (guarded && AnyEngineExists()) return -1;
  if (key == kInstallIdKey || key == kCachedInstallIdKey) {
    std::lock_guard<std::recursive_mutex> lock(InstallIdMutex());
    SetGlobalSlot(key, std::move(value));
  } else {
    SetGlobalSlot(key, std::move(value));
  }
  return 0;
}

std::shared_ptr<VedodAdoConfig> GetEngineConfig(const std::shared_ptr<EngineContext>& context) {
  if (!context || !context->HasComponent(kComponentEngineConfig)) return nullptr;
  return context->GetComponentAs<VedodAdoConfig>(kComponentEngineConfig);
}

// ----- accessors -----

int32_t VedodAdoConfig::GetEnvKind() const { return ValueOf<int32_t>(Read(0)); }
int VedodAdoConfig::SetEnvKind(int32_t value) { return Write(0, std::make_shared<const int32_t>(value)); }
int VedodAdoConfig::SetGlobalEnvKind(int32_t value) {
  return SetGlobalImpl(0, ValueKind::kInt32, std::make_shared<const int32_t>(value), true);
}
std::string VedodAdoConfig::GetAppId() const { return ValueOf<std::string>(Read(1)); }
int VedodAdoConfig::SetAppId(std::string value) {
  return Write(1, std::make_shared<const std::string>(std::move(value)));
}
std::string VedodAdoConfig::GetCachedRtcSid() const { return ValueOf<std::string>(Read(2)); }
int VedodAdoConfig::SetCachedRtcSid(std::string value) {
  return Write(2, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalCachedRtcSid(std::string value) {
  return SetGlobalImpl(2, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::string VedodAdoConfig::GetBusinessId() const { return ValueOf<std::string>(Read(3)); }
int VedodAdoConfig::SetBusinessId(std::string value) {
  return Write(3, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalBusinessId(std::string value) {
  return SetGlobalImpl(3, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
int32_t VedodAdoConfig::GetAudioVolumeIndicationInterval() const { return ValueOf<int32_t>(Read(4)); }
int VedodAdoConfig::SetAudioVolumeIndicationInterval(int32_t value) { return Write(4, std::make_shared<const int32_t>(value)); }
void VedodAdoConfig::SetGlobalAudioVolumeIndicationInterval(int32_t value) {
  SetGlobalImpl(4, ValueKind::kInt32, std::make_shared<const int32_t>(value), false);
}
bool VedodAdoConfig::GetAutoPublish() const { return ValueOf<bool>(Read(5)); }
int VedodAdoConfig::SetAutoPublish(bool value) { return Write(5, std::make_shared<const bool>(value)); }
void VedodAdoConfig::SetGlobalAutoPublish(bool value) {
  SetGlobalImpl(5, ValueKind::kBool, std::make_shared<const bool>(value), false);
}
bool VedodAdoConfig::GetEnableDeadAssert() const { return ValueOf<bool>(Read(6)); }
int VedodAdoConfig::SetEnableDeadAssert(bool value) { return Write(6, std::make_shared<const bool>(value)); }
void VedodAdoConfig::SetGlobalEnableDeadAssert(bool value) {
  SetGlobalImpl(6, ValueKind::kBool, std::make_shared<const bool>(value), false);
}
bool VedodAdoConfig::GetAudioShutdownFlag() const { return ValueOf<bool>(Read(7)); }
int VedodAdoConfig::SetAudioShutdownFlag(bool value) { return Write(7, std::make_shared<const bool>(value)); }
void VedodAdoConfig::SetGlobalAudioShutdownFlag(bool value) {
  SetGlobalImpl(7, ValueKind::kBool, std::make_shared<const bool>(value), false);
}
std::shared_ptr<const PostProcessingIdentity> VedodAdoConfig::GetPostProcessingInfo() const {
  return std::static_pointer_cast<const PostProcessingIdentity>(Read(8));
}
int VedodAdoConfig::SetPostProcessingInfo(const PostProcessingIdentity* value) { return Write(8, Copy(value)); }
int VedodAdoConfig::SetGlobalPostProcessingInfo(const PostProcessingIdentity* value) {
  return SetGlobalImpl(8, ValueKind::kPostProcessing, Copy(value), true);
}
std::vector<std::string> VedodAdoConfig::GetConfigHosts() const { return ValueOf<std::vector<std::string>>(Read(9)); }
int VedodAdoConfig::SetConfigHosts(std::vector<std::string> value) {
  return Write(9, std::make_shared<const std::vector<std::string>>(std::move(value)));
}
int VedodAdoConfig::SetGlobalConfigHosts(std::vector<std::string> value) {
  return SetGlobalImpl(9, ValueKind::kTextList, std::make_shared<const std::vector<std::string>>(std::move(value)), true);
}
std::vector<std::string> VedodAdoConfig::GetExtraHosts() const { return ValueOf<std::vector<std::string>>(Read(10)); }
int VedodAdoConfig::SetExtraHosts(std::vector<std::string> value) {
  return Write(10, std::make_shared<const std::vector<std::string>>(std::move(value)));
}
int VedodAdoConfig::SetGlobalExtraHosts(std::vector<std::string> value) {
  return SetGlobalImpl(10, ValueKind::kTextList, std::make_shared<const std::vector<std::string>>(std::move(value)), true);
}
std::vector<std::string> VedodAdoConfig::GetAccessHosts() const { return ValueOf<std::vector<std::string>>(Read(11)); }
int VedodAdoConfig::SetAccessHosts(std::vector<std::string> value) {
  return Write(11, std::make_shared<const std::vector<std::string>>(std::move(value)));
}
int VedodAdoConfig::SetGlobalAccessHosts(std::vector<std::string> value) {
  return SetGlobalImpl(11, ValueKind::kTextList, std::make_shared<const std::vector<std::string>>(std::move(value)), true);
}
std::string VedodAdoConfig::GetDebugAccessHost() const { return ValueOf<std::string>(Read(12)); }
int VedodAdoConfig::SetDebugAccessHost(std::string value) {
  return Write(12, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalDebugAccessHost(std::string value) {
  return SetGlobalImpl(12, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::string VedodAdoConfig::GetCustomMediaServerIp() const { return ValueOf<std::string>(Read(13)); }
int VedodAdoConfig::SetCustomMediaServerIp(std::string value) {
  return Write(13, std::make_shared<const std::string>(std::move(value)));
}
void VedodAdoConfig::SetGlobalCustomMediaServerIp(std::string value) {
  SetGlobalImpl(13, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), false);
}
std::string VedodAdoConfig::GetRtcSid() const { return ValueOf<std::string>(Read(14)); }
bool VedodAdoConfig::GetEnableVexaLogFile() const { return ValueOf<bool>(Read(15)); }
int VedodAdoConfig::SetEnableVexaLogFile(bool value) { return Write(15, std::make_shared<const bool>(value)); }
void VedodAdoConfig::SetGlobalEnableVexaLogFile(bool value) {
  SetGlobalImpl(15, ValueKind::kBool, std::make_shared<const bool>(value), false);
}
int32_t VedodAdoConfig::GetVideoEncoderCodecName() const { return ValueOf<int32_t>(Read(16)); }
int VedodAdoConfig::SetVideoEncoderCodecName(int32_t value) { return Write(16, std::make_shared<const int32_t>(value)); }
void VedodAdoConfig::SetGlobalVideoEncoderCodecName(int32_t value) {
  SetGlobalImpl(16, ValueKind::kInt32, std::make_shared<const int32_t>(value), false);
}
std::string VedodAdoConfig::GetSimulatorType() const { return ValueOf<std::string>(Read(17)); }
int VedodAdoConfig::SetSimulatorType(std::string value) {
  return Write(17, std::make_shared<const std::string>(std::move(value)));
}
void VedodAdoConfig::SetGlobalSimulatorType(std::string value) {
  SetGlobalImpl(17, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), false);
}
int32_t VedodAdoConfig::GetVideoEncoderCodecMode() const { return ValueOf<int32_t>(Read(18)); }
int VedodAdoConfig::SetVideoEncoderCodecMode(int32_t value) { return Write(18, std::make_shared<const int32_t>(value)); }
void VedodAdoConfig::SetGlobalVideoEncoderCodecMode(int32_t value) {
  SetGlobalImpl(18, ValueKind::kInt32, std::make_shared<const int32_t>(value), false);
}
bool VedodAdoConfig::GetAutoAudioCapture() const { return ValueOf<bool>(Read(19)); }
int VedodAdoConfig::SetAutoAudioCapture(bool value) { return Write(19, std::make_shared<const bool>(value)); }
void VedodAdoConfig::SetGlobalAutoAudioCapture(bool value) {
  SetGlobalImpl(19, ValueKind::kBool, std::make_shared<const bool>(value), false);
}
void VedodAdoConfig::SetGlobalMediaControlDefault(int32_t value) {
  SetGlobalImpl(20, ValueKind::kInt32, std::make_shared<const int32_t>(value), false);
}
std::string VedodAdoConfig::GetProjectKey() const { return ValueOf<std::string>(Read(21)); }
int VedodAdoConfig::SetProjectKey(std::string value) {
  return Write(21, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalProjectKey(std::string value) {
  return SetGlobalImpl(21, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::string VedodAdoConfig::GetRoomUserKey() const { return ValueOf<std::string>(Read(22)); }
int VedodAdoConfig::SetRoomUserKey(std::string value) {
  return Write(22, std::make_shared<const std::string>(std::move(value)));
}
int64_t VedodAdoConfig::GetCreateTime() const { return ValueOf<int64_t>(Read(24)); }
int VedodAdoConfig::SetCreateTime(int64_t value) { return Write(24, std::make_shared<const int64_t>(value)); }
std::string VedodAdoConfig::GetAid() const { return ValueOf<std::string>(Read(25)); }
int VedodAdoConfig::SetAid(std::string value) {
  return Write(25, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalAid(std::string value) {
  return SetGlobalImpl(25, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::string VedodAdoConfig::GetCommonExtraInfo() const { return ValueOf<std::string>(Read(26)); }
int VedodAdoConfig::SetCommonExtraInfo(std::string value) {
  return Write(26, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalCommonExtraInfo(std::string value) {
  return SetGlobalImpl(26, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::string VedodAdoConfig::GetLogSdkWebsocketUrl() const { return ValueOf<std::string>(Read(27)); }
int VedodAdoConfig::SetLogSdkWebsocketUrl(std::string value) {
  return Write(27, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalLogSdkWebsocketUrl(std::string value) {
  return SetGlobalImpl(27, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::shared_ptr<const ProxySetting> VedodAdoConfig::GetHttpProxy() const {
  return std::static_pointer_cast<const ProxySetting>(Read(28));
}
int VedodAdoConfig::SetHttpProxy(const ProxySetting* value) { return Write(28, Copy(value)); }
int VedodAdoConfig::SetGlobalHttpProxy(const ProxySetting* value) {
  return SetGlobalImpl(28, ValueKind::kProxy, Copy(value), true);
}
std::shared_ptr<const ProxySetting> VedodAdoConfig::GetHttpsProxy() const {
  return std::static_pointer_cast<const ProxySetting>(Read(29));
}
int VedodAdoConfig::SetHttpsProxy(const ProxySetting* value) { return Write(29, Copy(value)); }
int VedodAdoConfig::SetGlobalHttpsProxy(const ProxySetting* value) {
  return SetGlobalImpl(29, ValueKind::kProxy, Copy(value), true);
}
std::shared_ptr<const ProxySetting> VedodAdoConfig::GetSocks5Proxy() const {
  return std::static_pointer_cast<const ProxySetting>(Read(30));
}
int VedodAdoConfig::SetSocks5Proxy(const ProxySetting* value) { return Write(30, Copy(value)); }
int VedodAdoConfig::SetGlobalSocks5Proxy(const ProxySetting* value) {
  return SetGlobalImpl(30, ValueKind::kProxy, Copy(value), true);
}
bool VedodAdoConfig::GetEnableAutoTest() const { return ValueOf<bool>(Read(31)); }
int VedodAdoConfig::SetEnableAutoTest(bool value) { return Write(31, std::make_shared<const bool>(value)); }
int VedodAdoConfig::SetGlobalEnableAutoTest(bool value) {
  return SetGlobalImpl(31, ValueKind::kBool, std::make_shared<const bool>(value), true);
}
std::string VedodAdoConfig::GetLogLocation() const { return ValueOf<std::string>(Read(32)); }
int VedodAdoConfig::SetLogLocation(std::string value) {
  return Write(32, std::make_shared<const std::string>(std::move(value)));
}
void VedodAdoConfig::SetGlobalLogLocation(std::string value) {
  SetGlobalImpl(32, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), false);
}
std::string VedodAdoConfig::GetAutoTestParams() const { return ValueOf<std::string>(Read(33)); }
int VedodAdoConfig::SetAutoTestParams(std::string value) {
  return Write(33, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalAutoTestParams(std::string value) {
  return SetGlobalImpl(33, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::string VedodAdoConfig::GetExpectedIdc() const { return ValueOf<std::string>(Read(34)); }
int VedodAdoConfig::SetExpectedIdc(std::string value) {
  return Write(34, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalExpectedIdc(std::string value) {
  return SetGlobalImpl(34, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
bool VedodAdoConfig::GetLogWebsocketEnabled() const { return ValueOf<bool>(Read(35)); }
int VedodAdoConfig::SetLogWebsocketEnabled(bool value) { return Write(35, std::make_shared<const bool>(value)); }
int VedodAdoConfig::SetGlobalLogWebsocketEnabled(bool value) {
  return SetGlobalImpl(35, ValueKind::kBool, std::make_shared<const bool>(value), true);
}
bool VedodAdoConfig::GetRequireP2p() const { return ValueOf<bool>(Read(37)); }
int VedodAdoConfig::SetRequireP2p(bool value) { return Write(37, std::make_shared<const bool>(value)); }
void VedodAdoConfig::SetGlobalRequireP2p(bool value) {
  SetGlobalImpl(37, ValueKind::kBool, std::make_shared<const bool>(value), false);
}
std::string VedodAdoConfig::GetWebrtcLogLevel() const { return ValueOf<std::string>(Read(38)); }
int VedodAdoConfig::SetWebrtcLogLevel(std::string value) {
  return Write(38, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalWebrtcLogLevel(std::string value) {
  return SetGlobalImpl(38, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::string VedodAdoConfig::GetKaConfigure() const { return ValueOf<std::string>(Read(39)); }
int VedodAdoConfig::SetKaConfigure(std::string value) {
  return Write(39, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalKaConfigure(std::string value) {
  return SetGlobalImpl(39, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::shared_ptr<const Nat64Setting> VedodAdoConfig::GetNat64Config() const {
  return std::static_pointer_cast<const Nat64Setting>(Read(40));
}
int VedodAdoConfig::SetNat64Config(const Nat64Setting* value) { return Write(40, Copy(value)); }
int VedodAdoConfig::SetGlobalNat64Config(const Nat64Setting* value) {
  return SetGlobalImpl(40, ValueKind::kNat64, Copy(value), true);
}
uint32_t VedodAdoConfig::GetVendorType() const { return ValueOf<uint32_t>(Read(41)); }
int VedodAdoConfig::SetVendorType(uint32_t value) { return Write(41, std::make_shared<const uint32_t>(value)); }
int VedodAdoConfig::SetGlobalVendorType(uint32_t value) {
  return SetGlobalImpl(41, ValueKind::kUInt32, std::make_shared<const uint32_t>(value), true);
}
bool VedodAdoConfig::GetVendorOversea() const { return ValueOf<bool>(Read(42)); }
int VedodAdoConfig::SetVendorOversea(bool value) { return Write(42, std::make_shared<const bool>(value)); }
int VedodAdoConfig::SetGlobalVendorOversea(bool value) {
  return SetGlobalImpl(42, ValueKind::kBool, std::make_shared<const bool>(value), true);
}
std::string VedodAdoConfig::GetVendorServiceType() const { return ValueOf<std::string>(Read(43)); }
int VedodAdoConfig::SetVendorServiceType(std::string value) {
  return Write(43, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalVendorServiceType(std::string value) {
  return SetGlobalImpl(43, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::string VedodAdoConfig::GetFgConfig() const { return ValueOf<std::string>(Read(44)); }
int VedodAdoConfig::SetFgConfig(std::string value) {
  return Write(44, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalFgConfig(std::string value) {
  return SetGlobalImpl(44, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
uint32_t VedodAdoConfig::GetChannelProfile() const { return ValueOf<uint32_t>(Read(45)); }
int VedodAdoConfig::SetChannelProfile(uint32_t value) { return Write(45, std::make_shared<const uint32_t>(value)); }
std::string VedodAdoConfig::GetEngineWhitelistConfig() const { return ValueOf<std::string>(Read(46)); }
int VedodAdoConfig::SetEngineWhitelistConfig(std::string value) {
  return Write(46, std::make_shared<const std::string>(std::move(value)));
}
int32_t VedodAdoConfig::GetEnableAndroidAppMemoryRss() const { return ValueOf<int32_t>(Read(47)); }
int VedodAdoConfig::SetEnableAndroidAppMemoryRss(int32_t value) { return Write(47, std::make_shared<const int32_t>(value)); }
void VedodAdoConfig::SetGlobalEnableAndroidAppMemoryRss(int32_t value) {
  SetGlobalImpl(47, ValueKind::kInt32, std::make_shared<const int32_t>(value), false);
}
std::string VedodAdoConfig::GetAbLabel() const { return ValueOf<std::string>(Read(48)); }
int VedodAdoConfig::SetAbLabel(std::string value) {
  return Write(48, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalAbLabel(std::string value) {
  return SetGlobalImpl(48, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::string VedodAdoConfig::GetCoverageFileName() const { return ValueOf<std::string>(Read(49)); }
int VedodAdoConfig::SetCoverageFileName(std::string value) {
  return Write(49, std::make_shared<const std::string>(std::move(value)));
}
void VedodAdoConfig::SetGlobalCoverageFileName(std::string value) {
  SetGlobalImpl(49, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), false);
}
std::shared_ptr<const PortRange> VedodAdoConfig::GetIceLocalPortRange() const {
  return std::static_pointer_cast<const PortRange>(Read(50));
}
int VedodAdoConfig::SetIceLocalPortRange(const PortRange* value) { return Write(50, Copy(value)); }
int VedodAdoConfig::SetGlobalIceLocalPortRange(const PortRange* value) {
  return SetGlobalImpl(50, ValueKind::kPortRange, Copy(value), true);
}
std::shared_ptr<const PersistentCacheSetting> VedodAdoConfig::GetPersistentCacheConfig() const {
  return std::static_pointer_cast<const PersistentCacheSetting>(Read(51));
}
int VedodAdoConfig::SetPersistentCacheConfig(const PersistentCacheSetting* value) { return Write(51, Copy(value)); }
int VedodAdoConfig::SetGlobalPersistentCacheConfig(const PersistentCacheSetting* value) {
  return SetGlobalImpl(51, ValueKind::kCacheSetting, Copy(value), true);
}
bool VedodAdoConfig::GetEnableKaMedia() const { return ValueOf<bool>(Read(52)); }
int VedodAdoConfig::SetEnableKaMedia(bool value) { return Write(52, std::make_shared<const bool>(value)); }
int VedodAdoConfig::SetGlobalEnableKaMedia(bool value) {
  return SetGlobalImpl(52, ValueKind::kBool, std::make_shared<const bool>(value), true);
}
int32_t VedodAdoConfig::GetAudioSourceNumbers() const { return ValueOf<int32_t>(Read(53)); }
int VedodAdoConfig::SetAudioSourceNumbers(int32_t value) { return Write(53, std::make_shared<const int32_t>(value)); }
int VedodAdoConfig::SetGlobalAudioSourceNumbers(int32_t value) {
  return SetGlobalImpl(53, ValueKind::kInt32, std::make_shared<const int32_t>(value), true);
}
std::shared_ptr<const VideoEncodeLimits> VedodAdoConfig::GetVideoEncodeConfig() const {
  return std::static_pointer_cast<const VideoEncodeLimits>(Read(54));
}
int VedodAdoConfig::SetVideoEncodeConfig(const VideoEncodeLimits* value) { return Write(54, Copy(value)); }
int VedodAdoConfig::SetGlobalVideoEncodeConfig(const VideoEncodeLimits* value) {
  return SetGlobalImpl(54, ValueKind::kEncodeLimits, Copy(value), true);
}
std::shared_ptr<const ServerPortRange> VedodAdoConfig::GetIceP2sPortRange() const {
  return std::static_pointer_cast<const ServerPortRange>(Read(55));
}
int VedodAdoConfig::SetIceP2sPortRange(const ServerPortRange* value) { return Write(55, Copy(value)); }
int VedodAdoConfig::SetGlobalIceP2sPortRange(const ServerPortRange* value) {
  return SetGlobalImpl(55, ValueKind::kServerPortRange, Copy(value), true);
}
uint32_t VedodAdoConfig::GetEffectI420Mode() const { return ValueOf<uint32_t>(Read(57)); }
int VedodAdoConfig::SetEffectI420Mode(uint32_t value) { return Write(57, std::make_shared<const uint32_t>(value)); }
std::string VedodAdoConfig::GetResourceManagerUrl() const { return ValueOf<std::string>(Read(59)); }
int VedodAdoConfig::SetResourceManagerUrl(std::string value) {
  return Write(59, std::make_shared<const std::string>(std::move(value)));
}
int VedodAdoConfig::SetGlobalResourceManagerUrl(std::string value) {
  return SetGlobalImpl(59, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), true);
}
std::vector<std::string> VedodAdoConfig::GetCloudProxies() const { return ValueOf<std::vector<std::string>>(Read(60)); }
int VedodAdoConfig::SetCloudProxies(std::vector<std::string> value) {
  return Write(60, std::make_shared<const std::vector<std::string>>(std::move(value)));
}
std::vector<int32_t> VedodAdoConfig::GetCloudProxyPorts() const { return ValueOf<std::vector<int32_t>>(Read(61)); }
int VedodAdoConfig::SetCloudProxyPorts(std::vector<int32_t> value) {
  return Write(61, std::make_shared<const std::vector<int32_t>>(std::move(value)));
}
std::string VedodAdoConfig::GetMediaServerIp() const { return ValueOf<std::string>(Read(63)); }
int VedodAdoConfig::SetMediaServerIp(std::string value) {
  return Write(63, std::make_shared<const std::string>(std::move(value)));
}
std::string VedodAdoConfig::GetLogExpireParams() const { return ValueOf<std::string>(Read(65)); }
int VedodAdoConfig::SetLogExpireParams(std::string value) {
  return Write(65, std::make_shared<const std::string>(std::move(value)));
}
void VedodAdoConfig::SetGlobalLogExpireParams(std::string value) {
  SetGlobalImpl(65, ValueKind::kText, std::make_shared<const std::string>(std::move(value)), false);
}
DecoderPreferenceList VedodAdoConfig::GetVideoDecoderConfig() const { return ValueOf<DecoderPreferenceList>(Read(66)); }
int VedodAdoConfig::SetVideoDecoderConfig(DecoderPreferenceList value) {
  return Write(66, std::make_shared<const DecoderPreferenceList>(std::move(value)));
}
int VedodAdoConfig::SetGlobalVideoDecoderConfig(DecoderPreferenceList value) {
  return SetGlobalImpl(66, ValueKind::kDecoderList, std::make_shared<const DecoderPreferenceList>(std::move(value)), true);
}

}  // namespace vedodado
