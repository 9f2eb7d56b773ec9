#include "rtc/engine/feedback_client.h"

#include <json/json.h>

#include <thread>
#include <utility>

#include "platform/system_info.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/http_client/async_http_client.h"
#include "rtc/util/platform_info.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/task_monitor.h"

namespace vedodado {

namespace {

constexpr int kFeedbackTimeoutMs = 5000;

std::string Shared(const std::shared_ptr<std::string>& s) { return s ? *s : std::string(); }

}  // namespace

FeedbackDeviceFacts FeedbackClient::DeviceFacts() {
  static const FeedbackDeviceFacts facts = [] {
    FeedbackDeviceFacts f;
    const platform::SystemRoot root;
    const platform::OsInfo os = platform::ReadOsInfo(root);
    f.os_type = GetOsType();
    f.os_name = os.name + " " + os.kernel_release;
    f.manufacturer = GetSystemManufacturer(root);
    f.family = GetSystemFamily(root);
    return f;
  }();
  return facts;
}

FeedbackClient::FeedbackClient(std::shared_ptr<EngineContext> context)
    : FeedbackClient(std::move(context), std::make_unique<HttpClientFactory>()) {}

FeedbackClient::FeedbackClient(std::shared_ptr<EngineContext> context,
                               std::unique_ptr<HttpClientFactory> factory)
    : context_(std::move(context)),
      factory_(factory ? std::move(factory) : std::make_unique<HttpClientFactory>()) {}

FeedbackClient::~FeedbackClient() {
  // Cleanup threads that already hold the shared side finish first; later
  // ones find the client gone.
  Invalidate();
  std::unordered_map<int, std::unique_ptr<IHttpClient>> requests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests.swap(requests_);
  }
  requests.clear();
}

int FeedbackClient::FeedBack(const int32_t* problem_types, int32_t count,
                             const std::string& description, const std::string& network_type) {
  std::lock_guard<std::mutex> lock(mutex_);
  feedback_url_ = basic::PersistentCache::GetValue(app_id_ + "engine_feedback_url");
  if (feedback_url_.empty()) return -1;
  const bool has_types = problem_types != nullptr && count != 0;
  if (!has_types && description.empty()) return -3;
  int32_t type = 0;
  if (problem_types) {
    for (int32_t i = 0; i < count; ++i) type |= problem_types[i];
  }
  PostFeedback(type, description, DeviceFacts().os_name, network_type);
  return 0;
}

void FeedbackClient::PostFeedback(int32_t type, const std::string& description,
                                  const std::string& os_name, const std::string& network_type) {
  Json::Value rooms;
  for (const std::shared_ptr<RoomInfoEntry>& entry : rooms_) {
    Json::Value room(Json::objectValue);
    room["user_id"] = Shared(entry->user_id);
    room["roomid"] = Shared(entry->room_id);
    room["rtc_session_id"] = Shared(entry->session_id);
    rooms.append(room);
  }
  Json::StyledWriter styled;
  const FeedbackDeviceFacts& facts = DeviceFacts();

  Json::Value data(Json::objectValue);
  data["event_key"] = "rtc_rate";
  data["type"] = type;
  data["problem_desc"] = description;
  data["os_type"] = facts.os_type;
  data["os_version"] = os_name;
  data["device_id"] = device_id_;
  data["manufacturer"] = facts.manufacturer;
  data["device_model"] = facts.family;
  data["network_type"] = network_type;
  data["sdk_version"] = CORVANE_SDK_VERSION;
  data["app_id"] = app_id_;
  data["room_info_lists"] = styled.write(rooms);
  data["timestamp"] = Json::Int64(WallClockMs());
  data["business_id"] = business_id_;
  // The event reporter's engine session id; this build has no event
  // reporter, so the text is empty.
  data["engine_session_id"] = "";

  Json::Value root(Json::objectValue);
  root["data"].append(data);
  root["version"] = "1";
  root["header"]["product_line"] = "rtc";
  root["header"]["project_key"] = "RtcEngine";
  Json::FastWriter compact;
  const std::string body = compact.write(root);

  const int request_id = ++request_counter_;
  std::unique_ptr<IHttpClient> client = factory_->CreateClient(false);
  if (!client) return;
  IHttpClient* raw = client.get();
  requests_[request_id] = std::move(client);
  raw->Post(feedback_url_, body,
            [this, request_id](int code, const std::string& response) {
              FeedbackCallBack(request_id, code, response);
            },
            kFeedbackTimeoutMs);
}

void FeedbackClient::FeedbackCallBack(int request_id, int code, const std::string& response) {
  OwnerToken handle = GetHandle();
  std::string session_key;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_)) {
    session_key = config->GetRoomUserKey();
  }
  ReportRtcInvokeStatus(context_, session_key, response, code == 200 ? 0 : code,
                        "FeedbackClient::FeedbackCallBack", "", 0);
  // The client that delivers this result must not be destroyed under its own
  // call: a thread of its own erases it.
  std::thread([handle, request_id] {
    OwnerAccess access = handle.Lock();
    FeedbackClient* self = access.As<FeedbackClient>();
    if (!self) return;
    std::unique_ptr<IHttpClient> finished;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      const auto it = self->requests_.find(request_id);
      if (it != self->requests_.end()) {
        finished = std::move(it->second);
        self->requests_.erase(it);
      }
    }
    finished.reset();
  }).detach();
}

size_t FeedbackClient::PendingRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

void FeedbackClient::AddRoomInfo(std::shared_ptr<RoomInfoEntry> entry) {
  if (!entry) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string session = Shared(entry->session_id);
  for (const auto& existing : rooms_) {
    if (Shared(existing->session_id) == session) return;
  }
  rooms_.push_back(std::move(entry));
}

void FeedbackClient::RemoveRoomInfo(const std::string& session_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = rooms_.begin(); it != rooms_.end(); ++it) {
    if (Shared((*it)->session_id) == session_id) {
      rooms_.erase(it);
      return;
    }
  }
}

void FeedbackClient::ClearRoomInfos() {
  std::lock_guard<std::mutex> lock(mutex_);
  rooms_.clear();
}

void FeedbackClient::SetBusinessId(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  business_id_ = id;
}

void FeedbackClient::SetAppId(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  app_id_ = id;
}

void FeedbackClient::SetDeviceId(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_id_ = id;
}

void CreateFeedbackClient(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentFeedbackClient)) return;
  auto client = std::make_shared<FeedbackClient>(context);
  client->SetAppId(context->GetAppId());
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context)) {
    client->SetDeviceId(config->GetCachedRtcSid());
  }
  context->SetComponent<FeedbackClient>(kComponentFeedbackClient, std::move(client));
}

std::shared_ptr<FeedbackClient> GetFeedbackClient(const std::shared_ptr<EngineContext>& context) {
  return context ? context->GetComponentAs<FeedbackClient>(kComponentFeedbackClient) : nullptr;
}

void RemoveFeedbackClient(const std::shared_ptr<EngineContext>& context) {
  if (context && context->HasComponent(kComponentFeedbackClient)) {
    context->RemoveComponent(kComponentFeedbackClient);
  }
}

}  // namespace vedodado
