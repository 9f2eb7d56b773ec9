// RtmManager (component 27): one user's real-time messaging login outside
// rooms, over the engine's signaling session, and the messages, receipts,
// server parameters and peer-status queries that ride on it.
//
// Threads: every operation and every handler runs on the engine worker queue
// "rtc_worker_queue". The bus listeners run on the posting thread and only
// post onward (the room-message listener routes at once, on the posting
// thread). Direct-path sends hop once through the manager's own queue
// "rtm_worker_thread". Every listener and task is owner-guarded: none runs
// during or after the manager's destruction.
//
// Requests leave as bus events to the signaling manager; acknowledgements,
// pushes and connection states come back as bus events; results reach the
// application as callback events 0x10002 (login) and 0x10008 (messages).
// The login token and the server signature never reach a log line or a
// report in the clear.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class MessageStatsObserver;
class TaskQueue;
struct RtmMessage;

namespace signaling {
struct P2pEvent;
struct P2pRequest;
struct SignalingAckBase;
struct SignalingRequestBase;
struct UserDisconnectionEvent;
}  // namespace signaling

// Login result codes ("error_code" of "OnLoginResult").
inline constexpr int32_t kRtmLoginOk = 0;
inline constexpr int32_t kRtmLoginTokenRejected = -1000;
inline constexpr int32_t kRtmLoginFailed = -1001;
inline constexpr int32_t kRtmLoginDuplicate = -1002;
inline constexpr int32_t kRtmLoginRetrying = -1003;

// Send error codes of messages outside rooms.
inline constexpr int32_t kRtmSendTooLong = 103;
inline constexpr int32_t kRtmSendNoPeer = 104;
inline constexpr int32_t kRtmSendNotLoggedIn = 105;
inline constexpr int32_t kRtmSendNoServerParams = 106;
inline constexpr size_t kRtmMaxMessageBytes = 65536;

// The login retry schedule after server errors: 100 ms doubling up to
// 5000 ms; gives up once the delays used add up to more than 60000 ms.
struct RtmLoginBackoff {
  int32_t retries = 0;
  int32_t delay_ms = 100;
  int32_t total_ms = 0;

  struct Step {
    bool give_up = false;
    bool notify_retrying = false;  // every third retry
    int32_t delay_ms = 0;
  };
  Step Next();
  void Reset() { *this = RtmLoginBackoff(); }
};

// What a received message outside rooms hands the application. Binary bodies
// that came over the signaling path are Base64 text and are decoded strictly;
// a body that does not decode is not delivered (`ok` false).
struct RtmDelivery {
  bool ok = false;
  bool binary = false;
  std::string from;
  std::string body;
};
RtmDelivery DecodeOutsideRoomMessage(const signaling::P2pEvent& push);

// "Bearer " + token; empty for an empty token (such a login is refused).
std::string RtmAuthorization(const std::string& token);

class RtmManager : public OwnerGuard {
 public:
  RtmManager(std::shared_ptr<EngineContext> context, std::string app_id);
  ~RtmManager() override;
  RtmManager(const RtmManager&) = delete;
  RtmManager& operator=(const RtmManager&) = delete;

  // -1 empty user id, -2 a login is already wanted, 0 accepted. An empty
  // token is refused with -1 as well, and "OnLoginResult" tells -1001.
  int32_t Login(const std::string& token, const std::string& user_id);
  void Logout();
  void UpdateLoginToken(const std::string& token);
  void SetServerParams(const std::string& signature, const std::string& url);
  void GetPeerOnlineStatus(const std::string& peer_user_id);

  void SendUserMessageOutsideRoom(const std::string& peer_user_id, const std::string& message,
                                  int64_t message_id, int32_t config, int32_t channel_type);
  void SendUserBinaryMessageOutsideRoom(const std::string& peer_user_id, uint32_t length,
                                        std::shared_ptr<const std::vector<uint8_t>> bytes,
                                        int64_t message_id, int32_t config,
                                        int32_t channel_type);
  void SendServerMessage(const std::string& message, int64_t message_id);
  void SendServerBinaryMessage(uint32_t length, std::shared_ptr<const std::vector<uint8_t>> bytes,
                               int64_t message_id);
  void SetMessageObserver(std::weak_ptr<MessageStatsObserver> observer);

  // State, for the kit and tests (worker queue).
  bool logged_in() const { return logged_in_.load(); }
  bool login_wanted() const { return login_wanted_.load(); }
  int32_t connection_state() const { return connection_state_; }
  const std::string& login_session_id() const { return login_session_id_; }

 private:
  // Bus listeners (posting thread).
  void OnAckEvent(const BusEvent& event);
  void OnPushEvent(const BusEvent& event);
  void OnConnectionStateEvent(const BusEvent& event);
  void OnRoomMessageRequest(const BusEvent& event);
  void OnP2PStateNotify(const BusEvent& event);
  void PostToWorker(std::function<void()> task, int64_t delay_ms = 0);

  // Login (worker queue).
  void OnConnectionState(int32_t signal);
  void SendLoginRequest();
  void SendLogoutRequest();
  void SendSetServerParamsRequest();
  void OnLoginAck(const signaling::SignalingAckBase& ack);
  void OnLogoutAck(const signaling::SignalingAckBase& ack);
  void OnSetServerParamsAck(const signaling::SignalingAckBase& ack,
                            const signaling::SignalingRequestBase& request);
  void OnPeerStatusAck(const signaling::SignalingAckBase& ack,
                       const signaling::SignalingRequestBase& request);
  void OnUserDisconnection(const signaling::UserDisconnectionEvent& push);
  void RetryLogin();
  void RaiseLoginResult(const std::string& user_id, const std::string& session_id, int32_t code,
                        int64_t elapsed_ms);
  void Report(int32_t type, int32_t code, const std::string& text, int64_t elapsed_ms);

  // Messages (worker queue, except RouteMessageRequest from a room).
  void SendUserMessage(const char* function, const std::string& peer_user_id, std::string body,
                       bool binary, int64_t message_id, int32_t config, int32_t channel_type);
  void SendServer(const char* function, std::string body, bool binary, int64_t message_id);
  void BuildMessageRequest(const std::string& to, std::string body, bool binary, int32_t type,
                           int32_t kind, int64_t message_id, int32_t config,
                           int32_t channel_type);
  void RouteMessageRequest(const std::shared_ptr<signaling::P2pRequest>& request,
                           int32_t channel_type, bool tell_observer);
  void PostOnSignalingPath(const std::shared_ptr<signaling::P2pRequest>& request,
                           int32_t channel_type);
  void SendOverDirectPath(int32_t channel_type,
                          const std::shared_ptr<signaling::P2pRequest>& request);
  void OnP2pPush(const std::shared_ptr<signaling::P2pEvent>& push, int32_t channel_type);
  void SendReceipt(const signaling::P2pEvent& push, int32_t channel_type);
  void OnMessagePush(const signaling::P2pEvent& push);
  void OnSignalingUserFeedbackMsgEvent(const signaling::P2pEvent& push);
  void StartDirectPathProbe();
  void SendDirectPathProbe(int32_t dir);
  void OnDirectPathProbe(const signaling::P2pEvent& push);
  std::string ConfigAppId() const;

  int32_t probe_interval_ms_ = 100;
  int32_t connection_state_ = 0;
  std::string app_id_;
  int64_t login_request_ns_ = 0;
  int64_t login_call_ns_ = 0;
  int32_t successful_logins_ = 0;
  std::atomic<bool> login_wanted_{false};
  std::atomic<bool> logged_in_{false};
  std::string user_id_;
  std::string login_session_id_;
  std::string token_;
  bool waiting_for_token_ = false;
  std::string server_signature_;
  std::string server_url_;
  bool server_params_pending_ = false;
  int64_t server_params_ns_ = 0;
  int64_t peer_status_ns_ = 0;
  RtmLoginBackoff backoff_;
  int32_t peer_version_ = -1;
  int32_t probes_left_ = 3;
  std::shared_ptr<TaskQueue> message_queue_;
  std::weak_ptr<MessageStatsObserver> observer_;
  std::shared_ptr<EngineContext> context_;
};

// Component 27 of an engine context.
void CreateRtmManager(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<RtmManager> GetRtmManager(const std::shared_ptr<EngineContext>& context);
void DestroyRtmManager(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
