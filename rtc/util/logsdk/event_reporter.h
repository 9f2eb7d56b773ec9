// The event reporter of one engine: turns what the engine reports about itself
// into event-log records (one serialized LogWrapper per event) and hands them
// to the log SDK (rtc/util/logsdk/log_transfer.h).
//
// It keeps the common session "logsdk_common" with the one Common that every
// record copies, one RoomInfo per room session (keyed by the room's session
// key) and the sequence counter. Any thread may call any operation: each runs
// on its caller's thread under the reporter's one recursive lock, which is
// taken before the log SDK's own lock. Texts pass RedactEventText before they
// enter a record. The log report (rtc/util/log_report.h) owns the reporter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class Common;
class LogWrapper;
class RoomInfo;

namespace vedodado {

// One entry of the common part's room list; each id may be absent.
struct RoomInfoListIds {
  std::optional<std::string> room_id;
  std::optional<std::string> user_id;
  std::optional<std::string> rtc_session_id;
};

class EventReporter {
 public:
  static constexpr char kCommonKey[] = "logsdk_common";

  explicit EventReporter(int32_t handle);
  virtual ~EventReporter();
  EventReporter(const EventReporter&) = delete;
  EventReporter& operator=(const EventReporter&) = delete;

  // ----- events (one record each; the event id in brackets) -----
  virtual void ReportRtcSdkApiCall(const std::string& key, std::string api_name, int64_t code,
                                   std::string message);  // 0
  virtual void ReportRtcSdkCallback(const std::string& key, std::string callback_name,
                                    int64_t code, std::string message);  // 1
  virtual void ReportRtcGetConfig(int64_t code, std::string message, int64_t elapsed_ms,
                                  std::string host, int32_t type, std::string config_id,
                                  bool cloud_proxy_enabled);  // 2
  virtual void ReportRtcGetConfigPhase(int32_t http_transport_event, std::string message,
                                       std::string host, int64_t elapsed_ms,
                                       std::string config_id, std::string proxy_server,
                                       int32_t proxy_state, bool cloud_proxy_enabled);  // 3
  virtual void ReportRtcGetAccess(int64_t code, std::string message, int64_t elapsed_ms,
                                  int32_t type, std::string host, std::string httpdns_ip,
                                  std::string config_id, std::string group_config_id,
                                  std::string connect_session_id, bool is_refresh,
                                  bool cloud_proxy_enabled);  // 8
  virtual void ReportRtcGetAccessPhase(std::string message, int32_t http_transport_event,
                                       int64_t elapsed_ms, std::string host,
                                       std::string httpdns_ip, bool is_refresh,
                                       std::string config_id, std::string group_config_id,
                                       std::string connect_session_id, std::string proxy_server,
                                       int32_t proxy_state, bool cloud_proxy_enabled);  // 9
  virtual void ReportRtcPreIceState(std::string message, int32_t ice_state, std::string server_ip,
                                    std::string connection_id, std::string connect_session_id,
                                    std::string proxy_server);  // 10
  virtual void ReportRtcPreIce(std::string message, int32_t connect_event, int64_t elapsed_ms,
                               int64_t ice_elapsed_ms, std::string server_ip,
                               std::string connection_id, std::string group_connection_id,
                               std::string connect_session_id, bool is_cache, bool is_reconnect,
                               bool is_encrypted, int32_t current_ip_state,
                               bool cloud_proxy_enabled);  // 11
  virtual void ReportRtcPreConnection(std::string message, int32_t connect_event,
                                      int64_t elapsed_ms, std::string connect_session_id,
                                      bool is_cache, bool is_reconnect,
                                      bool cloud_proxy_enabled);  // 12
  virtual void ReportRtcNodeChange(int64_t value, std::string message, std::string reason,
                                   std::string server_ip, std::string connection_id,
                                   std::string connect_session_id);  // 13
  virtual void ReportRtcReportPreIceResult(int64_t code, std::string message,
                                           std::string host);  // 14
  virtual void ReportRtcIcmpPingEvent(int32_t ping_result, std::string ping_host,
                                      std::string ping_ip, int64_t avg_rtt_ms,
                                      float loss_rate);  // 15
  virtual void ReportRtcSignalingMsgError(int64_t value, std::string message,
                                          int32_t reason);  // 17
  virtual void ReportRtcSignalingSendFeedback(int64_t value, std::string message);  // 18
  virtual void ReportRtcSignaling(const std::string& key, int64_t code, std::string message,
                                  int32_t signaling_event, std::string signaling_type,
                                  std::string pc_session_id, std::string stream_id,
                                  std::string stream_user_id, int32_t direction,
                                  int64_t elapsed_ms, int32_t half_rtt, bool is_screen,
                                  std::string audio_session_id);  // 19
  virtual void ReportRtcJoinRoom(const std::string& key, int64_t value, std::string device_model,
                                 std::string device_manufacturer, int64_t elapsed_ms);  // 20
  virtual void ReportRtcLeaveRoom(const std::string& key, int64_t code, std::string message,
                                  int64_t elapsed_ms);  // 21
  virtual void ReportRtcError(const std::string& key, std::string message, int64_t code);  // 46
  virtual void ReportRtcInvokeStatus(const std::string& key, std::string message, int64_t code,
                                     std::string api_name, std::string stream_id,
                                     int64_t elapsed_ms);  // 47
  virtual void ReportSdkInitEngine(int64_t create_time_ms, int32_t type,
                                   int32_t engine_count);  // 53
  virtual void ReportRtcInterruptState(uint32_t interrupt_count, int32_t ice_state,
                                       int32_t reason, int64_t error_code);  // 68
  virtual void ReportRtcSendSignaling(const std::string& key, int32_t signaling_event,
                                      int32_t signaling_type, int32_t field_1321,
                                      int32_t field_1322, uint32_t field_1323);  // 70
  virtual void ReportRtcIceWorkerInvoke(const std::string& key,
                                        std::string connection_id);  // 71
  virtual void ReportRtcMultiLinkState(std::string message, int32_t status,
                                       std::string connection_id);  // 73
  virtual void ReportRtcMultiLinkConfig(std::string message, int32_t event);  // 74

  // ----- Common of the common session -----
  virtual void SetCommonDeviceId(std::string value);
  virtual void SetCommonField12(int32_t value);
  virtual void SetCommonField13(int32_t value);
  virtual void SetCommonField14(int32_t value);
  virtual void SetCommonRtcSdkVersion(std::string value);
  virtual void SetCommonTimestampMs(int64_t value);
  virtual void SetCommonRtcSdkGitCommit(std::string value);
  virtual void SetCommonField20(bool value);
  virtual void SetCommonServerIp(std::string value);
  virtual void SetCommonConnectionId(std::string value);
  virtual void SetCommonConnectSessionId(std::string value);
  virtual void SetCommonField24(int32_t value);
  virtual void SetCommonRtcSid(std::string value);
  virtual void SetCommonEngineSessionId(std::string value);
  virtual void SetCommonRtcBusinessId(std::string value);
  virtual void SetCommonField28(int32_t value);
  virtual void SetCommonProjectKey(std::string value);
  virtual void SetCommonNetworkType(int32_t value);
  virtual void SetCommonPeerConnectionIdV1(std::string value);
  virtual void SetCommonServerIpV1(std::string value);
  virtual void SetCommonConnectionIdV1(std::string value);
  virtual void SetCommonConnectSessionIdV1(std::string value);
  virtual void SetCommonField35(int32_t value);
  virtual void SetCommonField819(int32_t value);
  virtual void SetCommonOsVersion(std::string value);
  virtual void SetCommonAppVersion(std::string value);
  virtual void SetCommonAid(std::string value);
  virtual void SetCommonDeviceModel(std::string value);
  virtual void SetCommonDeviceBrand(std::string value);
  virtual void SetCommonLogSdkGitCommit(std::string value);
  virtual void SetCommonCommonExtraInfo(std::string value);
  virtual void SetCommonField912(int32_t value);
  virtual void SetCommonP2pSessionId(std::string value);
  virtual void SetCommonField977(bool value);
  virtual void SetCommonServerTimeMs(uint64_t value);
  virtual void SetCommonField1316(int32_t value);
  virtual void SetCommonField1401(int32_t value);
  virtual void SetCommonField1434(int32_t value);
  virtual void SetCommonField1437(const std::vector<int32_t>& values);
  virtual void SetCommonRomVersion(std::string value);
  virtual void SetCommonDevicePolicyId(std::string value);
  virtual void AddRoomInfoToList(const RoomInfoListIds& ids);
  virtual void RemoveRoomInfoFromList(const RoomInfoListIds& ids);
  // ----- RoomInfo of a room session -----
  virtual void SetRoomInfoRoomId(const std::string& key, const std::string& value);
  virtual void SetRoomInfoUserId(const std::string& key, const std::string& value);
  virtual void SetRoomInfoRtcSessionId(const std::string& key, const std::string& value);
  virtual void SetRoomInfoRtcCallId(const std::string& key, const std::string& value);
  virtual void SetRoomInfoField41(const std::string& key, bool value);
  virtual void SetRoomInfoField42(const std::string& key, int32_t value);
  virtual void SetRoomInfoRtcVid(const std::string& key, const std::string& value);
  virtual void SetCommonRtcAppId(std::string value);

  void AddSession(const std::string& key);
  void RemoveSession(const std::string& key);
  // The common record (moves the six device fields out of the Common) and
  // the engine-create record; the engine-destroy record.
  void SendCommonAndEngineCreate();
  void SendEngineDestroy();
  void RunLocked(const std::function<void()>& action);
  void UpdateRoomInfoLists(const RoomInfoListIds& replacement,
                           const std::function<bool(const RoomInfoListIds&)>& predicate);

  // Getters (defaults when there is no Common or no such room session).
  std::string GetCommonEngineSessionId();
  std::string GetCommonRtcAppId();
  std::string GetCommonDeviceId();
  uint64_t GetCommonServerTimeMs();
  int64_t GetCommonTimestampMs();
  std::vector<int32_t> GetCommonField1437();
  std::string GetRoomInfoRoomId(const std::string& key);
  std::string GetRoomInfoUserId(const std::string& key);
  bool GetRoomInfoField41(const std::string& key);
  int32_t GetRoomInfoListCount();
  std::shared_ptr<RoomInfoListIds> GetRoomInfoListEntry(int32_t index);

 private:
  struct Session;
  // The common session's Common, inserting an empty entry for an absent key.
  std::shared_ptr<Common> CommonLocked();
  std::shared_ptr<RoomInfo> RoomLocked(const std::string& key);
  void WithCommon(const std::function<void(Common&)>& change);
  void WithRoom(const std::string& key, const std::function<void(RoomInfo&)>& change);
  // The record path: deny check, stamp, copy, payload, serialize, hand-off.
  // `fill` selects and fills the payload (a key-taking event makes its
  // room_info present and copies the key's RoomInfo in); `allowed(field)`
  // tells whether an optional field may be set.
  void Record(int32_t event_id,
              const std::function<void(LogWrapper&, const std::function<bool(int32_t)>&)>& fill);

  const int32_t handle_;
  std::recursive_mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
  int64_t sequence_ = 0;
  std::string app_id_;
};

}  // namespace vedodado
