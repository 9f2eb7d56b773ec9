// The engine configuration registry: 67 typed settings addressed by integer
// key (the slot indices 0..66), one registry per engine (component 9 of its
// EngineContext), beside one process-wide table of the same keys.
//
// Every value is an immutable shared object of its key's type; a write
// replaces the whole value. Each getter reads one of three ways:
//   1. the engine's slot, else the process-wide slot, else the built-in default;
//   2. the engine's slot, else the built-in default;
//   3. the process-wide slot only, else the built-in default.
// Setters return 0, or -1 when refused: creation-time keys once the engine
// object (component 0) exists; guarded process-wide setters while any engine
// exists in the process. Forwarding setters write the process-wide slot.
// Text and list getters return copies; record getters a shared reference to
// the stored record, empty when none. A null record pointer empties the slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "rtc/engine/vedodado_config_types.h"
#include "src/vexa/base/slot_table.h"

namespace vedodado {

class EngineContext;

class VedodAdoConfig {
 public:
  static constexpr int kKeyCount = 67;

  // Type of the value a key holds; kNone for the slots without accessors.
  enum class ValueKind : uint8_t {
    kNone, kInt32, kUInt32, kInt64, kBool, kText, kTextList, kInt32List,
    kProxy, kPostProcessing, kNat64, kPortRange, kServerPortRange,
    kCacheSetting, kEncodeLimits, kDecoderList,
  };
  static ValueKind KindOfKey(int key);

  // Creates the registry of `context` as component 9, starting from a copy of
  // the process-wide slots and the context's application id (key 1). Does
  // nothing when the context already has one.
  static void Create(const std::shared_ptr<EngineContext>& context);
  // Removes component 9 from the context.
  static void Destroy(const std::shared_ptr<EngineContext>& context);
  // Empties every process-wide slot (when the last engine context went).
  static void ClearGlobals();

  // True when the context holding this registry holds the engine object.
  bool EngineExists() const;
  // True when any engine context of the process holds its engine object.
  static bool AnyEngineExists();

  // Creation-time write of any key (type-checked): -1 once the engine exists.
  template <typename T>
  int SetAtCreation(int key, const T& value) {
    return SetAtCreationImpl(key, KindOf<T>(), std::make_shared<const T>(value));
  }
  // Guarded / unguarded process-wide writes of any key (type-checked).
  template <typename T>
  static int SetGlobal(int key, const T& value) {
    return SetGlobalImpl(key, KindOf<T>(), std::make_shared<const T>(value), /*guarded=*/true);
  }
  template <typename T>
  static void SetGlobalUnchecked(int key, const T& value) {
    SetGlobalImpl(key, KindOf<T>(), std::make_shared<const T>(value), /*guarded=*/false);
  }

  // ----- per-engine accessors -----
  int32_t GetEnvKind() const;  // key 0
  int SetEnvKind(int32_t value);
  std::string GetAppId() const;  // key 1
  int SetAppId(std::string value);
  std::string GetCachedRtcSid() const;  // key 2
  int SetCachedRtcSid(std::string value);
  std::string GetBusinessId() const;  // key 3
  int SetBusinessId(std::string value);
  int32_t GetAudioVolumeIndicationInterval() const;  // key 4
  int SetAudioVolumeIndicationInterval(int32_t value);
  bool GetAutoPublish() const;  // key 5
  int SetAutoPublish(bool value);
  bool GetEnableDeadAssert() const;  // key 6
  int SetEnableDeadAssert(bool value);
  bool GetAudioShutdownFlag() const;  // key 7
  int SetAudioShutdownFlag(bool value);
  std::shared_ptr<const PostProcessingIdentity> GetPostProcessingInfo() const;  // key 8
  int SetPostProcessingInfo(const PostProcessingIdentity* value);
  std::vector<std::string> GetConfigHosts() const;  // key 9
  int SetConfigHosts(std::vector<std::string> value);
  std::vector<std::string> GetExtraHosts() const;  // key 10
  int SetExtraHosts(std::vector<std::string> value);
  std::vector<std::string> GetAccessHosts() const;  // key 11
  int SetAccessHosts(std::vector<std::string> value);
  std::string GetDebugAccessHost() const;  // key 12
  int SetDebugAccessHost(std::string value);
  std::string GetCustomMediaServerIp() const;  // key 13
  int SetCustomMediaServerIp(std::string value);
  std::string GetRtcSid() const;  // key 14
  bool GetEnableVexaLogFile() const;  // key 15
  int SetEnableVexaLogFile(bool value);
  int32_t GetVideoEncoderCodecName() const;  // key 16
  int SetVideoEncoderCodecName(int32_t value);
  std::string GetSimulatorType() const;  // key 17
  int SetSimulatorType(std::string value);
  int32_t GetVideoEncoderCodecMode() const;  // key 18
  int SetVideoEncoderCodecMode(int32_t value);
  bool GetAutoAudioCapture() const;  // key 19
  int SetAutoAudioCapture(bool value);
  std::string GetProjectKey() const;  // key 21
  int SetProjectKey(std::string value);
  std::string GetRoomUserKey() const;  // key 22
  int SetRoomUserKey(std::string value);
  int64_t GetCreateTime() const;  // key 24
  int SetCreateTime(int64_t value);
  std::string GetAid() const;  // key 25
  int SetAid(std::string value);
  std::string GetCommonExtraInfo() const;  // key 26
  int SetCommonExtraInfo(std::string value);
  std::string GetLogSdkWebsocketUrl() const;  // key 27
  int SetLogSdkWebsocketUrl(std::string value);
  std::shared_ptr<const ProxySetting> GetHttpProxy() const;  // key 28
  int SetHttpProxy(const ProxySetting* value);
  std::shared_ptr<const ProxySetting> GetHttpsProxy() const;  // key 29
  int SetHttpsProxy(const ProxySetting* value);
  std::shared_ptr<const ProxySetting> GetSocks5Proxy() const;  // key 30
  int SetSocks5Proxy(const ProxySetting* value);
  bool GetEnableAutoTest() const;  // key 31
  int SetEnableAutoTest(bool value);
  std::string GetLogLocation() const;  // key 32
  int SetLogLocation(std::string value);
  std::string GetAutoTestParams() const;  // key 33
  int SetAutoTestParams(std::string value);
  std::string GetExpectedIdc() const;  // key 34
  int SetExpectedIdc(std::string value);
  bool GetLogWebsocketEnabled() const;  // key 35
  int SetLogWebsocketEnabled(bool value);
  bool GetRequireP2p() const;  // key 37
  int SetRequireP2p(bool value);
  std::string GetWebrtcLogLevel() const;  // key 38
  int SetWebrtcLogLevel(std::string value);
  std::string GetKaConfigure() const;  // key 39
  int SetKaConfigure(std::string value);
  std::shared_ptr<const Nat64Setting> GetNat64Config() const;  // key 40
  int SetNat64Config(const Nat64Setting* value);
  uint32_t GetVendorType() const;  // key 41
  int SetVendorType(uint32_t value);
  bool GetVendorOversea() const;  // key 42
  int SetVendorOversea(bool value);
  std::string GetVendorServiceType() const;  // key 43
  int SetVendorServiceType(std::string value);
  std::string GetFgConfig() const;  // key 44
  int SetFgConfig(std::string value);
  uint32_t GetChannelProfile() const;  // key 45
  int SetChannelProfile(uint32_t value);
  std::string GetEngineWhitelistConfig() const;  // key 46
  int SetEngineWhitelistConfig(std::string value);
  int32_t GetEnableAndroidAppMemoryRss() const;  // key 47
  int SetEnableAndroidAppMemoryRss(int32_t value);
  std::string GetAbLabel() const;  // key 48
  int SetAbLabel(std::string value);
  std::string GetCoverageFileName() const;  // key 49
  int SetCoverageFileName(std::string value);
  std::shared_ptr<const PortRange> GetIceLocalPortRange() const;  // key 50
  int SetIceLocalPortRange(const PortRange* value);
  std::shared_ptr<const PersistentCacheSetting> GetPersistentCacheConfig() const;  // key 51
  int SetPersistentCacheConfig(const PersistentCacheSetting* value);
  bool GetEnableKaMedia() const;  // key 52
  int SetEnableKaMedia(bool value);
  int32_t GetAudioSourceNumbers() const;  // key 53
  int SetAudioSourceNumbers(int32_t value);
  std::shared_ptr<const VideoEncodeLimits> GetVideoEncodeConfig() const;  // key 54
  int SetVideoEncodeConfig(const VideoEncodeLimits* value);
  std::shared_ptr<const ServerPortRange> GetIceP2sPortRange() const;  // key 55
  int SetIceP2sPortRange(const ServerPortRange* value);
  uint32_t GetEffectI420Mode() const;  // key 57
  int SetEffectI420Mode(uint32_t value);
  std::string GetResourceManagerUrl() const;  // key 59
  int SetResourceManagerUrl(std::string value);
  std::vector<std::string> GetCloudProxies() const;  // key 60
  int SetCloudProxies(std::vector<std::string> value);
  std::vector<int32_t> GetCloudProxyPorts() const;  // key 61
  int SetCloudProxyPorts(std::vector<int32_t> value);
  std::string GetMediaServerIp() const;  // key 63
  int SetMediaServerIp(std::string value);
  std::string GetLogExpireParams() const;  // key 65
  int SetLogExpireParams(std::string value);
  DecoderPreferenceList GetVideoDecoderConfig() const;  // key 66
  int SetVideoDecoderConfig(DecoderPreferenceList value);

  // ----- process-wide setters -----
  static int SetGlobalEnvKind(int32_t value);
  static int SetGlobalCachedRtcSid(std::string value);
  static int SetGlobalBusinessId(std::string value);
  static void SetGlobalAudioVolumeIndicationInterval(int32_t value);
  static void SetGlobalAutoPublish(bool value);
  static void SetGlobalEnableDeadAssert(bool value);
  static void SetGlobalAudioShutdownFlag(bool value);
  static int SetGlobalPostProcessingInfo(const PostProcessingIdentity* value);
  static int SetGlobalConfigHosts(std::vector<std::string> value);
  static int SetGlobalExtraHosts(std::vector<std::string> value);
  static int SetGlobalAccessHosts(std::vector<std::string> value);
  static int SetGlobalDebugAccessHost(std::string value);
  static void SetGlobalCustomMediaServerIp(std::string value);
  static void SetGlobalEnableVexaLogFile(bool value);
  static void SetGlobalVideoEncoderCodecName(int32_t value);
  static void SetGlobalSimulatorType(std::string value);
  static void SetGlobalVideoEncoderCodecMode(int32_t value);
  static void SetGlobalAutoAudioCapture(bool value);
  static void SetGlobalMediaControlDefault(int32_t value);
  static int SetGlobalProjectKey(std::string value);
  static int SetGlobalAid(std::string value);
  static int SetGlobalCommonExtraInfo(std::string value);
  static int SetGlobalLogSdkWebsocketUrl(std::string value);
  static int SetGlobalHttpProxy(const ProxySetting* value);
  static int SetGlobalHttpsProxy(const ProxySetting* value);
  static int SetGlobalSocks5Proxy(const ProxySetting* value);
  static int SetGlobalEnableAutoTest(bool value);
  static void SetGlobalLogLocation(std::string value);
  static int SetGlobalAutoTestParams(std::string value);
  static int SetGlobalExpectedIdc(std::string value);
  static int SetGlobalLogWebsocketEnabled(bool value);
  static void SetGlobalRequireP2p(bool value);
  static int SetGlobalWebrtcLogLevel(std::string value);
  static int SetGlobalKaConfigure(std::string value);
  static int SetGlobalNat64Config(const Nat64Setting* value);
  static int SetGlobalVendorType(uint32_t value);
  static int SetGlobalVendorOversea(bool value);
  static int SetGlobalVendorServiceType(std::string value);
  static int SetGlobalFgConfig(std::string value);
  static void SetGlobalEnableAndroidAppMemoryRss(int32_t value);
  static int SetGlobalAbLabel(std::string value);
  static void SetGlobalCoverageFileName(std::string value);
  static int SetGlobalIceLocalPortRange(const PortRange* value);
  static int SetGlobalPersistentCacheConfig(const PersistentCacheSetting* value);
  static int SetGlobalEnableKaMedia(bool value);
  static int SetGlobalAudioSourceNumbers(int32_t value);
  static int SetGlobalVideoEncodeConfig(const VideoEncodeLimits* value);
  static int SetGlobalIceP2sPortRange(const ServerPortRange* value);
  static int SetGlobalResourceManagerUrl(std::string value);
  static void SetGlobalLogExpireParams(std::string value);
  static int SetGlobalVideoDecoderConfig(DecoderPreferenceList value);

  // Key 20 has no per-engine accessor: its process-wide value, else -1. The
  // media control configuration uses it as a default of its own.
  static int32_t GetGlobalMediaControlDefault();

  VedodAdoConfig(const VedodAdoConfig&) = delete;
  VedodAdoConfig& operator=(const VedodAdoConfig&) = delete;
  ~VedodAdoConfig();

 private:
  using Value = std::shared_ptr<const void>;
  explicit VedodAdoConfig(std::vector<Value> initial);

  template <typename T>
  static constexpr ValueKind KindOf();

  Value Read(int key) const;
  int Write(int key, Value value);
  int SetAtCreationImpl(int key, ValueKind kind, Value value);
  static int SetGlobalImpl(int key, ValueKind kind, Value value, bool guarded);

  mutable SlotTable<const void> store_;
};

template <typename T>
constexpr VedodAdoConfig::ValueKind VedodAdoConfig::KindOf() {
  if constexpr (std::is_same_v<T, int32_t>) return ValueKind::kInt32;
  else if constexpr (std::is_same_v<T, uint32_t>) return ValueKind::kUInt32;
  else if constexpr (std::is_same_v<T, int64_t>) return ValueKind::kInt64;
  else if constexpr (std::is_same_v<T, bool>) return ValueKind::kBool;
  else if constexpr (std::is_same_v<T, std::string>) return ValueKind::kText;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return ValueKind::kTextList;
  else if constexpr (std::is_same_v<T, std::vector<int32_t>>) return ValueKind::kInt32List;
  else if constexpr (std::is_same_v<T, ProxySetting>) return ValueKind::kProxy;
  else if constexpr (std::is_same_v<T, PostProcessingIdentity>) return ValueKind::kPostProcessing;
  else if constexpr (std::is_same_v<T, Nat64Setting>) return ValueKind::kNat64;
  else if constexpr (std::is_same_v<T, PortRange>) return ValueKind::kPortRange;
  else if constexpr (std::is_same_v<T, ServerPortRange>) return ValueKind::kServerPortRange;
  else if constexpr (std::is_same_v<T, PersistentCacheSetting>) return ValueKind::kCacheSetting;
  else if constexpr (std::is_same_v<T, VideoEncodeLimits>) return ValueKind::kEncodeLimits;
  else if constexpr (std::is_same_v<T, DecoderPreferenceList>) return ValueKind::kDecoderList;
  else return ValueKind::kNone;
}

// Component 9 of the context, or empty.
std::shared_ptr<VedodAdoConfig> GetEngineConfig(const std::shared_ptr<EngineContext>& context);

// The install identifier ("rtc_sid"): loaded from the persistent cache or
// created once per process, stored back into the cache, kept in process-wide
// key 14 (and a copy in key 2).
std::string LoadOrCreateRtcSid();

}  // namespace vedodado
