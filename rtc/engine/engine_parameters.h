// The `parameters` JSON of setParameters, of the engine factories and of the
// engine kit's reload of connection parameters: one handler per parameter
// key, each writing the engine's configuration registry when one is given and
// the process-wide values otherwise.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Json {
class Value;
}

namespace vedodado {

class VedodAdoConfig;

class EngineParameters {
 public:
  // The process-wide object, created on first use.
  static EngineParameters& Instance();

  // Applies a parameter text. Returns -1 when the text is not a JSON object
  // (nothing applied) or when it holds a member name that is not a parameter
  // key (every other member is still applied); 0 otherwise. An empty config
  // reference applies the values process-wide.
  int SetParameters(const std::string& text, const std::shared_ptr<VedodAdoConfig>& config);

  // The parameter keys, in ascending byte order.
  std::vector<std::string> Keys() const;

  // Receiver of "rtc.log_path" (the log SDK's record folder): called with the
  // text form of the value; an empty text returns the log SDK to its default
  // folder. The log SDK installs it; without one the value goes nowhere.
  static void SetLogPathReceiver(std::function<void(const std::string&)> receiver);

  // The parameter text with the string value of every member named
  // "password" replaced by "***", also in text that does not parse.
  static std::string MaskPasswords(std::string_view text);

  // Host cleaning of "access_hosts" / "config_hosts" entries: drops a scheme
  // up to the first "://" and trailing "/" characters.
  static std::string CleanHost(const std::string& host);

 private:
  using Config = std::shared_ptr<VedodAdoConfig>;
  using Handler = void (EngineParameters::*)(const Json::Value& root, const Config& config);

  EngineParameters();

  void OnAccessHosts(const Json::Value& root, const Config& config);
  void OnConfigHosts(const Json::Value& root, const Config& config);
  void OnEngineWhitelistConfig(const Json::Value& root, const Config& config);
  void OnAbLabel(const Json::Value& root, const Config& config);
  void OnAid(const Json::Value& root, const Config& config);
  void OnAudioSourceNumbers(const Json::Value& root, const Config& config);
  void OnAutoTestParams(const Json::Value& root, const Config& config);
  void OnAutoAudioCapture(const Json::Value& root, const Config& config);
  void OnCommonExtraInfo(const Json::Value& root, const Config& config);
  void OnConfigExpireTime(const Json::Value& root, const Config& config);
  void OnCoverageFileName(const Json::Value& root, const Config& config);
  void OnCustomMediaServerIp(const Json::Value& root, const Config& config);
  void OnDebugAccessHost(const Json::Value& root, const Config& config);
  void OnDomainConfig(const Json::Value& root, const Config& config);
  void OnEnableAndroidAppMemoryRss(const Json::Value& root, const Config& config);
  void OnEnableAutoTest(const Json::Value& root, const Config& config);
  void OnEnableDeadAssert(const Json::Value& root, const Config& config);
  void OnEnableKaMedia(const Json::Value& root, const Config& config);
  void OnEnableVexaLogFile(const Json::Value& root, const Config& config);
  void OnExpectedIdc(const Json::Value& root, const Config& config);
  void OnFgConfig(const Json::Value& root, const Config& config);
  void OnIceLocalPortRange(const Json::Value& root, const Config& config);
  void OnIceP2sPortRange(const Json::Value& root, const Config& config);
  void OnKaConfigure(const Json::Value& root, const Config& config);
  void OnLogExpireParams(const Json::Value& root, const Config& config);
  void OnLogLocation(const Json::Value& root, const Config& config);
  void OnLogPath(const Json::Value& root, const Config& config);
  void OnLogSdkWebsocketUrl(const Json::Value& root, const Config& config);
  void OnNat64(const Json::Value& root, const Config& config);
  void OnPersistentCacheConfig(const Json::Value& root, const Config& config);
  void OnPostProcessingInfo(const Json::Value& root, const Config& config);
  void OnProxyInfo(const Json::Value& root, const Config& config);
  void OnResourceManagerUrl(const Json::Value& root, const Config& config);
  void OnVendorConfig(const Json::Value& root, const Config& config);
  void OnVideoDecoder(const Json::Value& root, const Config& config);
  void OnVideoEncodeConfig(const Json::Value& root, const Config& config);
  void OnVideoEncoder(const Json::Value& root, const Config& config);
  void OnSimulatorType(const Json::Value& root, const Config& config);
  void OnWebrtcLogLevel(const Json::Value& root, const Config& config);

  std::map<std::string, Handler> handlers_;
};

}  // namespace vedodado
