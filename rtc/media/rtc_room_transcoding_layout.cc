#include <json/json.h>

#include <utility>

#include "rtc/engine/vedodado_config.h"
#include "rtc/media/room_transcoding_layout.h"
#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_clock.h"

namespace vedodado {

namespace {
constexpr int32_t kLayoutSizeLimit = 60000;

void AppendLittleEndian(std::string& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}
}  // namespace

std::shared_ptr<TranscodingDataManager> GetTranscodingDataManager(
    const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return context->GetComponentAs<TranscodingDataManager>(kComponentTranscodingDataManager);
}

std::string MakeLayoutPayload(const std::string& layout_json) {
  std::string payload;
  payload.reserve(8 + layout_json.size());
  AppendLittleEndian(payload, 1);
  AppendLittleEndian(payload, static_cast<int32_t>(layout_json.size()));
  payload += layout_json;
  return payload;
}

void RTCRoom::SetTranscoderParams(const std::string& task_id, const std::string& json) {
  std::lock_guard<std::mutex> lock(transcoding_mutex_);
  transcoder_params_[task_id] = json;
}

void RTCRoom::RequestTranscodingLayoutSend(const std::string& task_id,
                                           const std::string& transcode_uid) {
  LayoutSendThrottle::Decision decision;
  {
    std::lock_guard<std::mutex> lock(transcoding_mutex_);
    decision = layout_throttle_.Request(task_id, vexa::SteadyTimeMillis(),
                                        [] {
                                          // 0 stands for "no pending send".
                                          int64_t id = TaskQueue::NewTaskId();
                                          while (id == 0) id = TaskQueue::NewTaskId();
                                          return id;
                                        });
  }
  if (decision.send_now) {
    SendLastTranscodingData(task_id, transcode_uid);
    return;
  }
  if (decision.delay_ms <= 0 && decision.task_id == 0) return;
  std::shared_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue().lock() : nullptr;
  if (!queue) return;
  // Holds only the room's guard: a room gone by then leaves the task a no-op.
  queue->PostDelayedTask(VD_FROM_HERE, vexa::MillisToNanos(decision.delay_ms),
                         MakeGuardedTask(this,
                                         [this, task_id, transcode_uid] {
                                           SendLastTranscodingData(task_id, transcode_uid);
                                           std::lock_guard<std::mutex> lock(transcoding_mutex_);
                                           layout_throttle_.DelayedSendDone(task_id);
                                         }),
                         decision.task_id);
}

void RTCRoom::SendLastTranscodingData(const std::string& task_id,
                                      const std::string& transcode_uid) {
  std::string params;
  {
    std::lock_guard<std::mutex> lock(transcoding_mutex_);
    auto it = transcoder_params_.find(task_id);
    if (it == transcoder_params_.end()) return;
    params = it->second;
  }
  std::shared_ptr<TranscodingDataManager> manager = GetTranscodingDataManager(context_);
  if (!manager) return;
  const std::string layout = manager->GetServerMixImageJson(task_id, params, kLayoutSizeLimit);
  if (layout.size() <= 3) return;
  const std::string payload = MakeLayoutPayload(layout);
  SendTranscodingMessage(room_id_, user_id_, transcode_uid, payload, room_message_counter_, true,
                         1, 0, static_cast<int32_t>(payload.size()));
  ++room_message_counter_;
  Json::Value status(Json::objectValue);
  status["data_size"] = static_cast<Json::UInt64>(layout.size());
  status["transcode_uid"] = transcode_uid;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  ReportRtcInvokeStatus(context_, room_id_, Json::writeString(writer, status), 9999,
                        "SendLastTranscodingData", std::string(), 0);
}

void RTCRoom::SendTranscodingMessage(const std::string& room_id, const std::string& user_id,
                                     const std::string& to, const std::string& payload,
                                     uint64_t message_id, bool binary, int32_t channel_type,
                                     int32_t config, int32_t length) {
  auto request = std::make_shared<signaling::P2pRequest>();
  request->ver = 2;
  request->id = static_cast<int64_t>(message_id);
  request->dir = 0;
  request->type = 0;
  request->err = 0;
  request->binary = binary;
  request->time = vexa::SteadyTimeMillis();
  std::shared_ptr<VedodAdoConfig> engine_config = GetEngineConfig(context_);
  request->app = engine_config ? engine_config->GetAppId() : std::string();
  request->room = room_id;
  request->from = user_id;
  request->to = to;
  request->msg = payload;
  request->config = config;
  request->length = length;
  BusEvent event(kBusEventRtmUserMessage, VD_FROM_HERE);
  event.AddArg("request_obj",
               MakeBusArg(std::shared_ptr<signaling::SignalingRequestBase>(std::move(request))))
      .AddArg("channel_type", MakeBusArg(channel_type));
  event.Post(context_);
}

}  // namespace vedodado
