#include "rtc/engine/engine_parameters.h"

#include <json/json.h>

#include <mutex>
#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

// Writes the per-engine value when a registry is given, the process-wide one
// otherwise. Refusals are dropped.
#define STORE_SETTING(config, Name, value)       \
  do {                                           \
    if (config) {                                \
      (config)->Set##Name(value);                \
    } else {                                     \
      VedodAdoConfig::SetGlobal##Name(value);    \
    }                                            \
  } while (0)

constexpr char kMask[] = "***";

std::mutex& LogPathMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::function<void(const std::string&)>& LogPathReceiver() {
  static auto* receiver = new std::function<void(const std::string&)>();
  return *receiver;
}

// The member of the root, or null when absent (or the root is no object).
const Json::Value* Member(const Json::Value& root, const char* name) {
  if (!root.isObject()) return nullptr;
  const Json::Value* v = root.find(name, name + std::char_traits<char>::length(name));
  if (v == nullptr || v->isNull()) return nullptr;
  return v;
}

bool IsInteger(const Json::Value& v) { return v.isInt(); }
bool IsUnsigned(const Json::Value& v) { return v.isUInt(); }
bool IsNumber(const Json::Value& v) { return v.isNumeric(); }

std::string StringOr(const Json::Value& object, const char* name, std::string fallback = "") {
  const Json::Value* v = Member(object, name);
  return (v && v->isString()) ? v->asString() : std::move(fallback);
}

bool BoolOr(const Json::Value& object, const char* name, bool fallback) {
  const Json::Value* v = Member(object, name);
  return (v && v->isBool()) ? v->asBool() : fallback;
}

// Appends the cleaned string entries of a host array; empty results skipped.
std::vector<std::string> HostList(const Json::Value& array) {
  std::vector<std::string> hosts;
  for (const Json::Value& entry : array) {
    if (!entry.isString()) continue;
    const std::string text = entry.asString();
    if (text.empty()) continue;
    std::string cleaned = EngineParameters::CleanHost(text);
    if (!cleaned.empty()) hosts.push_back(std::move(cleaned));
  }
  return hosts;
}

// Every string element of a non-empty array, unchanged.
void AppendStrings(const Json::Value& object, const char* name, std::vector<std::string>* out) {
  const Json::Value* v = Member(object, name);
  if (!v || !v->isArray() || v->empty()) return;
  for (const Json::Value& entry : *v) {
    if (entry.isString()) out->push_back(entry.asString());
  }
}

int CodecOf(const std::string& text) {
  if (text == "auto") return kCodecAuto;
  if (text == "h264") return kCodecH264;
  if (text == "quillvc1") return kCodecQuillVC1;
  return -1;
}

int CodecModeOf(const std::string& text) {
  if (text == "auto") return kCodecModeAuto;
  if (text == "hardware") return kCodecModeHardware;
  if (text == "software") return kCodecModeSoftware;
  return -1;
}

// Reads one JSON string literal starting at the opening quote. Returns the
// position after the closing quote (text.size() when unterminated) and the
// decoded characters (ASCII escapes decoded, others kept as written).
size_t ReadStringLiteral(std::string_view text, size_t open, std::string* decoded) {
  decoded->clear();
  size_t i = open + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') return i + 1;
    if (c == '\\' && i + 1 < text.size()) {
      const char e = text[i + 1];
      if (e == 'u' && i + 5 < text.size()) {
        unsigned code = 0;
        bool hex = true;
        for (size_t k = i + 2; k < i + 6; ++k) {
          const char h = text[k];
          code <<= 4;
          if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
          else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
          else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
          else hex = false;
        }
        decoded->push_back(hex && code < 0x80 ? static_cast<char>(code) : '?');
        i += 6;
        continue;
      }
      decoded->push_back(e);
      i += 2;
      continue;
    }
    decoded->push_back(c);
    ++i;
  }
  return text.size();
}

size_t SkipSpace(std::string_view text, size_t i) {
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
    ++i;
  }
  return i;
}

}  // namespace

EngineParameters& EngineParameters::Instance() {
  static EngineParameters* instance = new EngineParameters();
  return *instance;
}

EngineParameters::EngineParameters() {
  // 41 entries; the repeated auto-test keys keep their first insertion.
  const std::pair<const char*, Handler> entries[] = {
      {"access_hosts", &EngineParameters::OnAccessHosts},
      {"config_hosts", &EngineParameters::OnConfigHosts},
      {"engine_whitelist_config", &EngineParameters::OnEngineWhitelistConfig},
      {"rtc.ab_label", &EngineParameters::OnAbLabel},
      {"rtc.aid", &EngineParameters::OnAid},
      {"rtc.audio_source_numbers", &EngineParameters::OnAudioSourceNumbers},
      {"rtc.auto_test_params", &EngineParameters::OnAutoTestParams},
      {"rtc.autoaudiocapture", &EngineParameters::OnAutoAudioCapture},
      {"rtc.common_extra_info", &EngineParameters::OnCommonExtraInfo},
      {"rtc.config_expire_time", &EngineParameters::OnConfigExpireTime},
      {"rtc.coverage_file_name", &EngineParameters::OnCoverageFileName},
      {"rtc.custom_media_server_ip", &EngineParameters::OnCustomMediaServerIp},
      {"rtc.debug_access_host", &EngineParameters::OnDebugAccessHost},
      {"rtc.domain_config", &EngineParameters::OnDomainConfig},
      {"rtc.enable_android_app_memory_rss", &EngineParameters::OnEnableAndroidAppMemoryRss},
      {"rtc.enable_auto_test", &EngineParameters::OnEnableAutoTest},
      {"rtc.enable_dead_assert", &EngineParameters::OnEnableDeadAssert},
      {"rtc.enable_ka_media", &EngineParameters::OnEnableKaMedia},
      {"rtc.enable_vexa_log_file", &EngineParameters::OnEnableVexaLogFile},
      {"rtc.expected_idc", &EngineParameters::OnExpectedIdc},
      {"rtc.fg_config", &EngineParameters::OnFgConfig},
      {"rtc.iceconnection_localportrange", &EngineParameters::OnIceLocalPortRange},
      {"rtc.iceconnection_p2sportrange", &EngineParameters::OnIceP2sPortRange},
      {"rtc.ka_configure", &EngineParameters::OnKaConfigure},
      {"rtc.log_expire_params", &EngineParameters::OnLogExpireParams},
      {"rtc.log_location", &EngineParameters::OnLogLocation},
      {"rtc.log_path", &EngineParameters::OnLogPath},
      {"rtc.log_sdk_websocket_url", &EngineParameters::OnLogSdkWebsocketUrl},
      {"rtc.nat64", &EngineParameters::OnNat64},
      {"rtc.persistent_cache_config", &EngineParameters::OnPersistentCacheConfig},
      {"rtc.post_processing_info", &EngineParameters::OnPostProcessingInfo},
      {"rtc.proxy_info", &EngineParameters::OnProxyInfo},
      {"rtc.resource_manager_url", &EngineParameters::OnResourceManagerUrl},
      {"rtc.vendor_config", &EngineParameters::OnVendorConfig},
      {"rtc.video_decoder", &EngineParameters::OnVideoDecoder},
      {"rtc.video_encode_config", &EngineParameters::OnVideoEncodeConfig},
      {"rtc.video_encoder", &EngineParameters::OnVideoEncoder},
      {"simulator_type", &EngineParameters::OnSimulatorType},
      {"webrtc.log_level", &EngineParameters::OnWebrtcLogLevel},
      {"rtc.enable_auto_test", &EngineParameters::OnEnableAutoTest},
      {"rtc.auto_test_params", &EngineParameters::OnAutoTestParams},
  };
  for (const auto& [key, handler] : entries) handlers_.emplace(key, handler);
}

std::vector<std::string> EngineParameters::Keys() const {
  std::vector<std::string> keys;
  for (const auto& entry : handlers_) keys.push_back(entry.first);
  return keys;
}

void EngineParameters::SetLogPathReceiver(std::function<void(const std::string&)> receiver) {
  std::function<void(const std::string&)> previous;
  std::lock_guard<std::mutex> lock(LogPathMutex());
  previous = std::exchange(LogPathReceiver(), std::move(receiver));
}

int EngineParameters::SetParameters(const std::string& text, const Config& config) {
  VD_LOG_FN(kLogInfo, kLogTagDefault, "vedodado::EngineParameters::SetParameters")
      << "SetParameters: " << MaskPasswords(text);

  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return -1;
  if (!root.isObject()) return -1;

  bool unknown = false;
  for (const std::string& name : root.getMemberNames()) {
    const auto it = handlers_.find(name);
    if (it == handlers_.end()) {
      unknown = true;
      continue;
    }
    (this->*(it->second))(root, config);
  }
  return unknown ? -1 : 0;
}

std::string EngineParameters::MaskPasswords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::string decoded;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out.push_back(text[i++]);
      continue;
    }
    const size_t end = ReadStringLiteral(text, i, &decoded);
    out.append(text.substr(i, end - i));
    i = end;
    if (decoded != "password") continue;
    // A member named "password": mask its value when one follows.
    size_t j = SkipSpace(text, i);
    if (j >= text.size() || text[j] != ':') continue;
    j = SkipSpace(text, j + 1);
    out.append(text.substr(i, j - i));
    i = j;
    if (i < text.size() && text[i] == '"') {
      const size_t value_end = ReadStringLiteral(text, i, &decoded);
      out.append("\"").append(kMask).append("\"");
      i = value_end;
    } else {
      // Any other value (or a broken text): mask up to the end of the value.
      size_t k = i;
      while (k < text.size() && text[k] != ',' && text[k] != '}' && text[k] != ']' &&
             text[k] != '\n') {
        ++k;
      }
      if (k > i) out.append(kMask);
      i = k;
    }
  }
  return out;
}

std::string EngineParameters::CleanHost(const std::string& host) {
  std::string s = host;
  if (host.size() >= 3) {
    const size_t scheme = host.find("://");
    if (scheme != std::string::npos) s = host.substr(scheme + 3);
  }
  if (s.find_first_not_of('/') != std::string::npos) {
    while (!s.empty() && s.back() == '/') s.pop_back();
  }
  return s;
}

// ----- server lists -----

void EngineParameters::OnAccessHosts(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "access_hosts");
  if (!v || !v->isArray() || v->empty()) return;
  std::vector<std::string> hosts = HostList(*v);
  if (hosts.empty()) return;
  STORE_SETTING(config, AccessHosts, std::move(hosts));
}

void EngineParameters::OnConfigHosts(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "config_hosts");
  if (!v || !v->isArray() || v->empty()) return;
  std::vector<std::string> hosts = HostList(*v);
  if (hosts.empty()) return;
  STORE_SETTING(config, ConfigHosts, std::move(hosts));
}

void EngineParameters::OnDomainConfig(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.domain_config");
  if (!v || !v->isObject()) return;
  std::vector<std::string> access;
  std::vector<std::string> configuration;
  AppendStrings(*v, "dispatch", &access);
  AppendStrings(*v, "decision", &configuration);
  AppendStrings(*v, "default_ip", &access);
  if (!configuration.empty()) STORE_SETTING(config, ConfigHosts, std::move(configuration));
  if (!access.empty()) STORE_SETTING(config, AccessHosts, std::move(access));
}

// ----- plain values -----

void EngineParameters::OnEngineWhitelistConfig(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "engine_whitelist_config");
  if (!v || !config) return;
  Json::Value wrapper(Json::objectValue);
  wrapper["engine_whitelist_config"] = *v;
  config->SetEngineWhitelistConfig(JsonToString(wrapper));
}

void EngineParameters::OnAbLabel(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.ab_label");
  if (!v || !v->isString() || v->asString().empty()) return;
  STORE_SETTING(config, AbLabel, v->asString());
}

void EngineParameters::OnAid(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.aid");
  if (!v || !v->isString()) return;
  STORE_SETTING(config, Aid, v->asString());
}

void EngineParameters::OnAudioSourceNumbers(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.audio_source_numbers");
  if (!v || !IsInteger(*v)) return;
  const int32_t n = v->asInt();
  if (n < 1 || n > 100) return;
  STORE_SETTING(config, AudioSourceNumbers, n);
}

void EngineParameters::OnAutoTestParams(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.auto_test_params");
  if (!v || !v->isObject()) return;
  STORE_SETTING(config, AutoTestParams, JsonToString(*v));
}

void EngineParameters::OnAutoAudioCapture(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.autoaudiocapture");
  if (!v || !v->isBool()) return;
  STORE_SETTING(config, AutoAudioCapture, v->asBool());
}

void EngineParameters::OnCommonExtraInfo(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.common_extra_info");
  if (!v || !v->isString()) return;
  STORE_SETTING(config, CommonExtraInfo, v->asString());
}

void EngineParameters::OnConfigExpireTime(const Json::Value& root, const Config&) {
  const Json::Value* v = Member(root, "rtc.config_expire_time");
  if (!v || !IsNumber(*v)) return;
  basic::PersistentCache::SetDefaultExpireDays(v->asDouble());
}

void EngineParameters::OnCoverageFileName(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.coverage_file_name");
  if (!v || !v->isString() || !config) return;
  config->SetCoverageFileName(v->asString());
}

void EngineParameters::OnCustomMediaServerIp(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.custom_media_server_ip");
  if (!v || !v->isString() || v->asString().empty()) return;
  STORE_SETTING(config, CustomMediaServerIp, v->asString());
}

void EngineParameters::OnDebugAccessHost(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.debug_access_host");
  if (!v || !v->isString() || v->asString().empty()) return;
  STORE_SETTING(config, DebugAccessHost, v->asString());
}

void EngineParameters::OnEnableAndroidAppMemoryRss(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.enable_android_app_memory_rss");
  if (!v || !v->isBool()) return;
  STORE_SETTING(config, EnableAndroidAppMemoryRss, v->asBool() ? 1 : 0);
}

void EngineParameters::OnEnableAutoTest(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.enable_auto_test");
  if (!v || !v->isBool()) return;
  STORE_SETTING(config, EnableAutoTest, v->asBool());
}

void EngineParameters::OnEnableDeadAssert(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.enable_dead_assert");
  if (!v || !v->isBool()) return;
  STORE_SETTING(config, EnableDeadAssert, v->asBool());
}

void EngineParameters::OnEnableKaMedia(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.enable_ka_media");
  if (!v || !v->isBool()) return;
  STORE_SETTING(config, EnableKaMedia, v->asBool());
}

void EngineParameters::OnEnableVexaLogFile(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.enable_vexa_log_file");
  if (!v || !v->isBool()) return;
  STORE_SETTING(config, EnableVexaLogFile, v->asBool());
}

void EngineParameters::OnExpectedIdc(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.expected_idc");
  if (!v || !v->isString()) return;
  STORE_SETTING(config, ExpectedIdc, v->asString());
}

void EngineParameters::OnFgConfig(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.fg_config");
  if (!v || !v->isString()) return;
  STORE_SETTING(config, FgConfig, v->asString());
}

void EngineParameters::OnLogExpireParams(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.log_expire_params");
  if (!v || !v->isObject()) return;
  STORE_SETTING(config, LogExpireParams, JsonToString(*v));
}

void EngineParameters::OnLogLocation(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.log_location");
  if (!v || !v->isString()) return;
  STORE_SETTING(config, LogLocation, v->asString());
}

void EngineParameters::OnLogPath(const Json::Value& root, const Config&) {
  const Json::Value* v = Member(root, "rtc.log_path");
  if (!v || !(v->isString() || v->isNumeric() || v->isBool())) return;
  const std::string path = v->asString();
  std::function<void(const std::string&)> receiver;
  {
    std::lock_guard<std::mutex> lock(LogPathMutex());
    receiver = LogPathReceiver();
  }
  if (receiver) receiver(path);
}

void EngineParameters::OnLogSdkWebsocketUrl(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.log_sdk_websocket_url");
  if (!v || !v->isString()) return;
  STORE_SETTING(config, LogSdkWebsocketUrl, v->asString());
}

void EngineParameters::OnResourceManagerUrl(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.resource_manager_url");
  if (!v || !v->isString()) return;
  STORE_SETTING(config, ResourceManagerUrl, v->asString());
}

void EngineParameters::OnSimulatorType(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "simulator_type");
  if (!v || !v->isString() || v->asString().empty()) return;
  STORE_SETTING(config, SimulatorType, v->asString());
}

void EngineParameters::OnWebrtcLogLevel(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "webrtc.log_level");
  if (!v || !v->isObject()) return;
  const Json::Value* level = Member(*v, "log_level");
  if (!level || !level->isString()) return;
  STORE_SETTING(config, WebrtcLogLevel, level->asString());
}

// ----- records -----

void EngineParameters::OnIceLocalPortRange(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.iceconnection_localportrange");
  if (!v || !v->isObject()) return;
  const Json::Value* start = Member(*v, "start_port");
  const Json::Value* end = Member(*v, "end_port");
  if (!start || !end || !IsUnsigned(*start) || !IsUnsigned(*end)) return;
  const uint32_t s = start->asUInt();
  const uint32_t e = end->asUInt();
  if (s > 65535 || e > 65535 || s > e) return;
  PortRange range;
  range.start_port = static_cast<uint16_t>(s);
  range.end_port = static_cast<uint16_t>(e);
  STORE_SETTING(config, IceLocalPortRange, &range);
}

void EngineParameters::OnIceP2sPortRange(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.iceconnection_p2sportrange");
  if (!v || !v->isObject()) return;
  const Json::Value* start = Member(*v, "start_port");
  const Json::Value* end = Member(*v, "end_port");
  const Json::Value* ip = Member(*v, "ip");
  if (!start || !end || !IsUnsigned(*start) || !IsUnsigned(*end) || !ip || !ip->isString()) {
    return;
  }
  ServerPortRange range;
  range.start_port = static_cast<uint16_t>(start->asUInt() & 0xffffu);
  range.end_port = static_cast<uint16_t>(end->asUInt() & 0xffffu);
  if (range.start_port > range.end_port) return;
  range.ip = ip->asString();
  STORE_SETTING(config, IceP2sPortRange, &range);
}

void EngineParameters::OnKaConfigure(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.ka_configure");
  if (!v || !v->isObject()) return;
  STORE_SETTING(config, KaConfigure, StringOr(*v, "kaChannel"));
}

void EngineParameters::OnNat64(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.nat64");
  if (!v || !v->isObject()) return;
  Nat64Setting nat64;
  nat64.enable = BoolOr(*v, "enable", false);
  nat64.prefix = StringOr(*v, "prefix");
  nat64.suffix = StringOr(*v, "suffix");
  STORE_SETTING(config, Nat64Config, &nat64);
}

void EngineParameters::OnPersistentCacheConfig(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.persistent_cache_config");
  if (!v || !v->isObject()) return;
  const Json::Value* enable = Member(*v, "enable_file_cache");
  const Json::Value* path = Member(*v, "file_path");
  if (!enable || !enable->isBool() || !path || !path->isString()) return;
  PersistentCacheSetting setting;
  setting.enable_file_cache = enable->asBool();
  setting.file_path = path->asString();
  VedodAdoConfig::SetGlobalPersistentCacheConfig(&setting);
  if (!config) return;
  if (setting.enable_file_cache && !setting.file_path.empty()) {
    basic::PersistentCache::SetStorage(
        std::make_shared<basic::FilePersistentCache>(setting.file_path));
  } else {
    basic::PersistentCache::SetStorage(nullptr);
  }
}

void EngineParameters::OnPostProcessingInfo(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.post_processing_info");
  if (!v || !v->isObject()) return;
  PostProcessingIdentity identity;
  identity.role = StringOr(*v, "role");
  identity.room_id = StringOr(*v, "room_id");
  identity.user_id = StringOr(*v, "user_id");
  STORE_SETTING(config, PostProcessingInfo, &identity);
}

void EngineParameters::OnProxyInfo(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.proxy_info");
  if (!v || !v->isObject()) return;
  const struct {
    const char* name;
    int32_t type;
  } kinds[] = {{"http", kProxyHttp}, {"https", kProxyHttps}, {"socks5", kProxySocks5}};
  for (const auto& kind : kinds) {
    const Json::Value* p = Member(*v, kind.name);
    if (!p || !p->isObject()) continue;
    const Json::Value* ip = Member(*p, "ip");
    const Json::Value* port = Member(*p, "port");
    const Json::Value* user = Member(*p, "username");
    const Json::Value* password = Member(*p, "password");
    if (!ip || !ip->isString() || !port || !IsInteger(*port) || !user || !user->isString() ||
        !password || !password->isString()) {
      continue;
    }
    ProxySetting proxy;
    proxy.type = kind.type;
    proxy.host = ip->asString();
    proxy.port = static_cast<uint16_t>(static_cast<uint32_t>(port->asInt()) & 0xffffu);
    proxy.user_name = user->asString();
    proxy.password = password->asString();
    proxy.password_copy = proxy.password;
    proxy.enable_dual_proxy = BoolOr(*p, "enable_dual_proxy", false);
    // With a registry, a proxy without a host clears the key.
    const ProxySetting* record = (config && proxy.host.empty()) ? nullptr : &proxy;
    if (kind.type == kProxyHttp) {
      STORE_SETTING(config, HttpProxy, record);
    } else if (kind.type == kProxyHttps) {
      STORE_SETTING(config, HttpsProxy, record);
    } else {
      STORE_SETTING(config, Socks5Proxy, record);
    }
  }
}

void EngineParameters::OnVendorConfig(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.vendor_config");
  if (!v || !v->isObject()) return;
  const Json::Value* type = Member(*v, "vendor_type");
  const uint32_t vendor_type =
      (type && IsInteger(*type)) ? static_cast<uint32_t>(type->asInt()) : 0u;
  STORE_SETTING(config, VendorType, vendor_type);
  STORE_SETTING(config, VendorOversea, BoolOr(*v, "oversea", false));
  STORE_SETTING(config, VendorServiceType, StringOr(*v, "service_type"));
}

void EngineParameters::OnVideoDecoder(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.video_decoder");
  if (!v || !v->isArray()) return;
  DecoderPreferenceList list;
  for (const Json::Value& element : *v) {
    if (!element.isObject()) continue;
    const Json::Value* name = Member(element, "codec_name");
    const Json::Value* mode = Member(element, "codec_mode");
    if (!name || !name->isString() || !mode || !mode->isString()) continue;
    const int codec = CodecOf(name->asString());
    const int codec_mode = CodecModeOf(mode->asString());
    if (codec < 0 || codec_mode < 0) continue;
    bool replaced = false;
    for (DecoderPreference& entry : list) {
      if (entry.codec == codec) {
        entry.mode = codec_mode;
        replaced = true;
        break;
      }
    }
    if (!replaced) list.push_back(DecoderPreference{codec, codec_mode});
  }
  STORE_SETTING(config, VideoDecoderConfig, std::move(list));
}

void EngineParameters::OnVideoEncodeConfig(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.video_encode_config");
  if (!v || !v->isObject()) return;
  const Json::Value* max_qp = Member(*v, "max_qp");
  const Json::Value* min_qp = Member(*v, "min_qp");
  const Json::Value* mode = Member(*v, "bitrate_mode");
  if (!max_qp || !IsUnsigned(*max_qp) || !min_qp || !IsUnsigned(*min_qp) || !mode ||
      !mode->isString()) {
    return;
  }
  const uint32_t max_value = max_qp->asUInt();
  const uint32_t min_value = min_qp->asUInt();
  if (max_value > 51 || min_value > 51 || min_value > max_value) return;
  VideoEncodeLimits limits;
  limits.max_qp = static_cast<int32_t>(max_value);
  limits.min_qp = static_cast<int32_t>(min_value);
  const std::string text = mode->asString();
  if (text == "VBR") {
    limits.bitrate_mode = 1;
  } else if (text == "CBR") {
    limits.bitrate_mode = 2;
  } else {
    limits.bitrate_mode = 0;  // "AUTO", and any text the handler does not know
  }
  STORE_SETTING(config, VideoEncodeConfig, &limits);
}

void EngineParameters::OnVideoEncoder(const Json::Value& root, const Config& config) {
  const Json::Value* v = Member(root, "rtc.video_encoder");
  if (!v || !v->isObject()) return;
  int codec = kCodecAuto;
  int mode = kCodecModeAuto;
  const Json::Value* name = Member(*v, "codec_name");
  if (name && name->isString()) {
    codec = CodecOf(name->asString());
    if (codec < 0) return;
  }
  const Json::Value* codec_mode = Member(*v, "codec_mode");
  if (codec_mode && codec_mode->isString()) {
    mode = CodecModeOf(codec_mode->asString());
    if (mode < 0) return;
  }
  STORE_SETTING(config, VideoEncoderCodecName, codec);
  STORE_SETTING(config, VideoEncoderCodecMode, mode);
}

#undef STORE_SETTING

}  // namespace vedodado
