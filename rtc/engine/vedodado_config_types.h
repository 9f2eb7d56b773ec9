// Records kept as values of the engine configuration registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vedodado {

// Codec choices (keys 16 and 66) and implementation choices (keys 18 and 66).
enum VideoCodecChoice : int32_t { kCodecAuto = 0, kCodecH264 = 1, kCodecQuillVC1 = 2 };
enum VideoCodecModeChoice : int32_t { kCodecModeAuto = 0, kCodecModeHardware = 1, kCodecModeSoftware = 2 };

// Proxy kinds of the public parameters.
enum ProxyKind : int32_t { kProxyNone = 0, kProxyHttps = 1, kProxySocks5 = 2, kProxyHttp = 3 };

// One proxy as the application described it.
struct ProxySetting {
  int32_t type = kProxyNone;
  std::string host;
  uint16_t port = 0;
  std::string auto_config_url;
  bool auto_detect = false;
  std::string bypass_list;
  std::string user_name;
  std::string password;
  std::string password_copy;  // the second password field; the same text
  bool auto_fallback = false;
  bool enable_dual_proxy = false;
};

// Key 8: identity of a post-processing session.
struct PostProcessingIdentity {
  std::string role;
  std::string room_id;
  std::string user_id;
};

// Key 40.
struct Nat64Setting {
  bool enable = false;
  std::string prefix;
  std::string suffix;
};

// Key 50: local ICE port range.
struct PortRange {
  uint16_t start_port = 0;
  uint16_t end_port = 0;
};

// Key 55: ICE port range towards the media server, with the user address.
struct ServerPortRange {
  uint16_t start_port = 0;
  uint16_t end_port = 0;
  std::string ip;
};

// Key 51.
struct PersistentCacheSetting {
  bool enable_file_cache = false;
  std::string file_path;
};

// Key 54. bitrate_mode: 0 "AUTO", 1 "VBR", 2 "CBR".
struct VideoEncodeLimits {
  int32_t max_qp = 0;
  int32_t min_qp = 0;
  int32_t bitrate_mode = 0;
};

// Element of key 66; at most one per codec.
struct DecoderPreference {
  int32_t codec = kCodecAuto;
  int32_t mode = kCodecModeAuto;
};

using DecoderPreferenceList = std::vector<DecoderPreference>;

}  // namespace vedodado
