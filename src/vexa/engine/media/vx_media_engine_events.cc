// The media engine as the audio engine's event handler: stream events become
// engine events of the track that owns the stream, device events become
// "audio_device_event" reports.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "src/vexa/audio/qae/quill_audio_stream.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/base/vx_thread.h"
#include "src/vexa/core/vx_model_downloader_factory.h"
#include "src/vexa/core/vx_resource_manager.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/media/vx_engine_event_hub.h"
#include "src/vexa/engine/media/vx_media_engine.h"
#include "webrtc/api/event_report_delegate.h"
#include "webrtc/rtc_base/async_invoker.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

std::string EngineEventsText(const char* text) { return text != nullptr ? text : ""; }

// The engine event id of a stream event key, 0 for other keys.
int32_t EngineEventsStreamEventId(int32_t key) {
  switch (key) {
    case 2000:
      return 2003;
    case 2001:
      return 2000;
    case 2002:
      return 2001;
    case 4000:
      return 2002;
    default:
      return 0;
  }
}

// Event names of the device events reported straight from on_event.
const char* EngineEventsDeviceEventName(int32_t key) {
  switch (key) {
    case 1000:
      return "route_changed";
    case 1001:
      return "interruption_begin";
    case 1002:
      return "interruption_end";
    case 1003:
      return "media_server_terminate";
    case 1004:
      return "media_server_reset";
    case 1005:
      return "screen_capture_media_mode";
    case 1101:
      return "record_first_callback";
    case 1102:
      return "record_nocallback_error";
    case 1105:
      return "record_silence";
    case 1201:
      return "play_first_callback";
    case 1202:
      return "play_nocallback_error";
    case 5501:
      return "system_api_call_timeout";
    default:
      return nullptr;
  }
}

// A decimal integer at the start of `text` (0 when none), cut to 16 bits.
uint16_t EngineEventsU16(const std::string& text) {
  return static_cast<uint16_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// label"text", (a null text gives an empty pair of quotes)
void EngineEventsQuoted(std::ostringstream& out, const char* label, const char* text) {
  out << label << '"' << EngineEventsText(text) << "\", ";
}

}  // namespace

void VXMediaEngine::on_event(int32_t key, int32_t code, const char* message) {
  const std::string text = EngineEventsText(message);
  RTC_LOG(LS_INFO) << "OnAudioDeviceEvent key:" << key << " code:" << code << " msg:" << text;
  if (EngineEventsStreamEventId(key) != 0) {
    if (invoker_ == nullptr || worker_thread_ == nullptr) return;
    invoker_->AsyncInvoke<void>(RTC_FROM_HERE, worker_thread_, [this, key, code, text] {
      dispatch_audio_stream_event(key, code, text);
    });
    return;
  }
  if (const char* name = EngineEventsDeviceEventName(key)) {
    report_audio_device_event(code, text, name);
    return;
  }
  if (key == 5300) request_model_download(text);
}

void VXMediaEngine::request_model_download(const std::string& text) {
  std::istringstream words(text);
  std::string name;
  std::string wait_word;
  std::string extra;
  words >> name >> wait_word >> extra;
  int32_t wait_ms = 60000;
  if (!wait_word.empty()) wait_ms = EngineEventsU16(wait_word);
  if (name == "rudo_noise_suppression") {
    request_noise_suppression_model(name, wait_ms, extra);
    return;
  }
  const std::shared_ptr<VXResourceManagerFactory> provider =
      global_context_ != nullptr ? global_context_->model_downloader_provider : nullptr;
  if (provider == nullptr) return;
  std::lock_guard<std::mutex> lock(model_downloads_mutex_);
  std::unique_ptr<VXResourceManager>& downloader = model_downloaders_[name];
  if (downloader == nullptr) {
    provider->CreateResourceManager(&downloader);
    if (downloader == nullptr) {
      model_downloaders_.erase(name);
      RTC_LOG(LS_ERROR) << name << " create downloader failed";
      return;
    }
  }
  if (InitModelResourceManager(*downloader, name, global_context_->model_env == 2) != 0) {
    RTC_LOG(LS_ERROR) << name << " init downloader failed";
    return;
  }
  int32_t value_key = 19;
  if (name == "mobile_crn") value_key = 46;
  if (name == "aecainr_denoise") value_key = 47;
  // The audio engine outlives the engine; the downloader may call back on its
  // own threads, so the callback holds nothing of the engine.
  qae::IQuillAudioEngine* const audio_engine = audio_engine_;
  downloader->RequestResource(
      VXResourceVersion(), ModelRequestParameters(),
      [audio_engine, name, value_key](const std::string& path, const std::string&,
                                      VXResourceManagerErrorCode code) {
        if (code != kVXResourceOk) {
          RTC_LOG(LS_ERROR) << name << " init downloader failed";
          return;
        }
        if (audio_engine != nullptr) audio_engine->set_value(value_key, path);
      },
      wait_ms);
}

void VXMediaEngine::request_noise_suppression_model(const std::string& name, int32_t wait_ms,
                                                    const std::string& extra) {
  std::unique_ptr<VXThread> previous;
  {
    std::lock_guard<std::mutex> lock(model_downloads_mutex_);
    if (model_downloader_factory_ == nullptr) return;
    if (model_upgrader_ == nullptr) {
      model_upgrader_ = model_downloader_factory_->create_model_upgrader();
    }
    // The upgrader and the audio engine outlive the thread: destruction
    // stops the upgrader and joins the thread before releasing either.
    VXModelUpgrader* const upgrader = model_upgrader_.get();
    qae::IQuillAudioEngine* const audio_engine = audio_engine_;
    const std::string model_config = global_context_->model_config;
    const int32_t model_env = global_context_->model_env;
    previous = std::move(model_download_thread_);
    model_download_thread_ = std::make_unique<VXThread>(
        [upgrader, audio_engine, model_config, model_env, name, wait_ms, extra] {
          if (upgrader->prepare(model_config, model_env, extra) != 1) return;
          std::string path;
          if (upgrader->fetch(VXModelUpgrader::kFetchNewest, name, wait_ms, &path) != 1) return;
          if (audio_engine != nullptr) audio_engine->set_value(19, path);
        },
        "engine_model_download_thread", VXThread::kPriorityUnchanged);
  }
  if (previous != nullptr) previous->join();
}

void VXMediaEngine::dispatch_audio_stream_event(int32_t key, int32_t stream_id,
                                                const std::string& text) {
  uint32_t track_id = 0;
  bool found = false;
  for (const VXTrackInfo& info : audio_send_infos_) {
    auto* stream = static_cast<qae::QuillAudioInputStream*>(info.audio_stream);
    if (stream != nullptr && stream->get_stream_id() == stream_id) {
      track_id = info.id;
      found = true;
      break;
    }
  }
  for (size_t i = 0; !found && i < audio_receive_infos_.size(); ++i) {
    auto* stream = static_cast<qae::QuillAudioOutputStream*>(audio_receive_infos_[i].audio_stream);
    if (stream != nullptr && stream->get_stream_id() == stream_id) {
      track_id = audio_receive_infos_[i].id;
      found = true;
    }
  }
  if (!found || event_hub_ == nullptr) return;
  auto message = std::make_unique<VXMessage>(EngineEventsStreamEventId(key));
  message->set_from_engine(1);
  message->set_u32(VXEngineEventHub::kKeyPipelineId, track_id)
      .set_u32(VXEngineEventHub::kKeyMediaKind, 1);
  if (key == 2000 || key == 2001) {
    message->set_u16(10, EngineEventsU16(text));
  } else if (key == 4000) {
    std::istringstream words(text);
    long long first = 0, second = 0;
    if (!(words >> first)) first = 0;
    if (!(words >> second)) second = 0;
    message->set_u16(10, static_cast<uint16_t>(first)).set_u16(11, static_cast<uint16_t>(second));
  }
  event_hub_->on_message(std::move(message));
}

void VXMediaEngine::on_device_event(const qae::QuillAudioDeviceEvent& event) {
  if (event.direction < 0 || event.direction >= 2) return;
  const bool recording = event.direction == 1;
  const char* name = nullptr;
  switch (event.event_kind) {
    case 2:
      name = recording ? "record_device_changed" : "play_device_changed";
      break;
    case 3:
      if (event.code != 0) name = recording ? "start_record" : "start_play";
      break;
    case 4:
      name = recording ? "start_record" : "start_play";
      break;
    case 5:
      name = recording ? "stop_record" : "stop_play";
      break;
    case 100:
      if (event.code != 0) name = recording ? "record_stream_error" : "play_stream_error";
      break;
    default:
      break;
  }
  if (name == nullptr) return;
  std::ostringstream detail;
  EngineEventsQuoted(detail, "device_id:", event.device_id);
  EngineEventsQuoted(detail, "device_name:", event.device_name);
  EngineEventsQuoted(detail, "sys_api:", event.sys_api);
  EngineEventsQuoted(detail, "call_params:", event.call_params);
  detail << "sys_err:" << event.sys_err << ", ";
  EngineEventsQuoted(detail, "verbose:", event.verbose);
  EngineEventsQuoted(detail, "location:", event.location);
  EngineEventsQuoted(detail, "media_mode", event.media_mode);
  EngineEventsQuoted(detail, "scenario", event.scenario);
  EngineEventsQuoted(detail, "event_session_id", event.event_session_id);
  EngineEventsQuoted(detail, "device_vid", event.device_vid);
  EngineEventsQuoted(detail, "device_pid", event.device_pid);
  report_audio_device_event(event.code, detail.str(), name);
}

void VXMediaEngine::on_device_state_changed(const char* device_id, int32_t device_type,
                                            int32_t device_state, const char* device_info) {
  std::ostringstream detail;
  detail << "device_id:" << EngineEventsText(device_id) << ", device_type:" << device_type
         << ", device_state:" << device_state << ", ";
  EngineEventsQuoted(detail, "device_info:", device_info);
  report_audio_device_event(0, detail.str(), "device_state_changed");
}

void VXMediaEngine::on_default_device_changed(int32_t /*direction*/, const char* device_id) {
  report_audio_device_event(0, EngineEventsText(device_id), "default_device_changed");
}

void VXMediaEngine::on_volume_changed(int32_t direction, int32_t volume, bool muted, bool system,
                                      const char* message) {
  if (direction >= 2) return;
  std::ostringstream detail;
  detail << "volume:" << volume << ", muted:" << (muted ? 1 : 0)
         << ", system:" << (system ? 1 : 0) << ", ";
  EngineEventsQuoted(detail, "msg:", message);
  report_audio_device_event(
      0, detail.str(), direction != 0 ? "record_device_vol_changed" : "play_device_vol_changed");
}

void VXMediaEngine::report_audio_device_event(int32_t code, const std::string& detail,
                                              const std::string& name) {
  if (event_report_delegate_ == nullptr) return;
  event_report_delegate_->OnEventReport("audio_device_event", code, detail, name);
}

}  // namespace vexa
