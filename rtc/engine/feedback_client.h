// FeedbackClient (engine component 17): uploads a user's problem report as
// one JSON document by HTTP POST to the feedback URL that the scene
// configuration caches under the application id + "engine_feedback_url".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class EngineContext;
class HttpClientFactory;
class IHttpClient;

// One joined room; two entries are the same room when their session ids are.
struct RoomInfoEntry {
  std::shared_ptr<std::string> room_id;
  std::shared_ptr<std::string> user_id;
  std::shared_ptr<std::string> session_id;
};

// The machine as the report describes it.
struct FeedbackDeviceFacts {
  std::string os_type;       // "linux"
  std::string os_name;       // distribution and kernel
  std::string manufacturer;  // firmware (DMI) system vendor
  std::string family;        // firmware (DMI) product family
};

class FeedbackClient : public OwnerGuard {
 public:
  explicit FeedbackClient(std::shared_ptr<EngineContext> context);
  FeedbackClient(std::shared_ptr<EngineContext> context, std::unique_ptr<HttpClientFactory> factory);
  ~FeedbackClient() override;
  FeedbackClient(const FeedbackClient&) = delete;
  FeedbackClient& operator=(const FeedbackClient&) = delete;

  // 0 when a request was started, -1 without a feedback URL, -3 when there
  // is nothing to report.
  int FeedBack(const int32_t* problem_types, int32_t count, const std::string& description,
               const std::string& network_type);

  void AddRoomInfo(std::shared_ptr<RoomInfoEntry> entry);
  void RemoveRoomInfo(const std::string& session_id);
  void ClearRoomInfos();
  void SetBusinessId(const std::string& id);
  void SetAppId(const std::string& id);
  void SetDeviceId(const std::string& id);

  // Completion of one request (on its HTTP client's thread).
  void FeedbackCallBack(int request_id, int code, const std::string& response);

  // Requests still in flight.
  size_t PendingRequests();

  static FeedbackDeviceFacts DeviceFacts();

 private:
  void PostFeedback(int32_t type, const std::string& description, const std::string& os_name,
                    const std::string& network_type);

  std::mutex mutex_;
  int request_counter_ = 0;
  std::string feedback_url_;
  std::string business_id_;
  std::vector<std::shared_ptr<RoomInfoEntry>> rooms_;
  std::string device_id_;
  std::string app_id_;
  std::shared_ptr<EngineContext> context_;
  std::unique_ptr<HttpClientFactory> factory_;
  std::unordered_map<int, std::unique_ptr<IHttpClient>> requests_;
};

// Component 17 of the engine context.
void CreateFeedbackClient(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<FeedbackClient> GetFeedbackClient(const std::shared_ptr<EngineContext>& context);
void RemoveFeedbackClient(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
