#include "src/vexa/engine/config/vx_media_settings.h"

#include <cstdio>
#include <type_traits>

#include "src/vexa/engine/config/vx_config_reader.h"

namespace vexa {
namespace {

template <typename T>
std::string SettingText(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "1" : "0";
  } else if constexpr (std::is_floating_point_v<T>) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
    return buffer;
  } else {
    return std::to_string(static_cast<int64_t>(value));
  }
}

template <typename T>
std::string SettingText(const std::optional<T>& value) {
  return value ? SettingText(*value) : std::string("-");
}

void SettingLine(std::string& out, const char* block, const char* name, const std::string& text) {
  out += block;
  out += name;
  out += '=';
  out += text;
  out += '\n';
}

}  // namespace

#define VX_SETTING_DUMP(rule, type, name, def, source) \
  SettingLine(out, block, #name, SettingText(b.name));

std::string VXMediaSettings::Dump() const {
  std::string out;
  {
    const char* block = "network.";
    const VXNetworkSettings& b = network;
    VX_SETTINGS_NETWORK(VX_SETTING_DUMP)
    SettingLine(out, block, "send_priority", ConfigDumpText(b.send_priority));
  }
  const std::pair<const char*, const VXControllerConfig*> controllers[] = {
      {"network.audio_controller.", &network.audio_controller},
      {"network.video_controller.", &network.video_controller},
      {"network.screen_controller.", &network.screen_controller}};
  for (const auto& [block, record] : controllers) {
    const VXControllerConfig& b = *record;
    VX_SETTINGS_CONTROLLER(VX_SETTING_DUMP)
  }
  {
    const char* block = "audio_send.";
    const VXAudioSendSettings& b = audio_send;
    VX_SETTINGS_AUDIO_SEND(VX_SETTING_DUMP)
  }
  {
    const char* block = "audio_receive.";
    const VXAudioReceiveSettings& b = audio_receive;
    VX_SETTINGS_AUDIO_RECEIVE(VX_SETTING_DUMP)
  }
  SettingLine(out, "stats.", "on", SettingText(stats.on));
  SettingLine(out, "stats.", "supplement_on", SettingText(stats.supplement_on));
  SettingLine(out, "stats.", "enable_android_app_memory_rss",
              SettingText(stats.enable_android_app_memory_rss));
  {
    const char* block = "perf_control.";
    const VXPerfControlSettings& b = perf_control;
    VX_SETTINGS_PERF_CONTROL(VX_SETTING_DUMP)
    std::string kinds;
    for (int32_t kind : b.perf_priority) kinds += std::to_string(kind) + ",";
    SettingLine(out, block, "perf_priority", "[" + kinds + "]");
  }
  {
    const char* block = "thread_pool.";
    const VXThreadPoolSettings& b = thread_pool;
    VX_SETTINGS_THREAD_POOL(VX_SETTING_DUMP)
  }
  {
    const char* block = "video_send.";
    const VXVideoSendSettings& b = video_send;
    VX_SETTINGS_VIDEO_SEND(VX_SETTING_DUMP)
  }
  {
    const char* block = "video_receive.";
    const VXVideoReceiveSettings& b = video_receive;
    VX_SETTINGS_VIDEO_RECEIVE(VX_SETTING_DUMP)
  }
  return out;
}

#undef VX_SETTING_DUMP

int32_t VXAudioCodecIdFromName(const std::string& name) {
  static const std::pair<const char*, int32_t> kIds[] = {
      {"opus", 10001}, {"PCMA", 10002}, {"PCMU", 10003}, {"MP4A-LATM", 10004}, {"G7221", 10005}};
  for (const auto& [text, id] : kIds) {
    if (name == text) return id;
  }
  return 0;
}

}  // namespace vexa
