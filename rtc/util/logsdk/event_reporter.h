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

class CaptureEventInfoMessage;
class Common;
class DcRoomMessageMessage;
class DcUserMessageMessage;
class FirstFrameInfoMessage;
class LogWrapper;
class MediaStartInfoMessage;
class MessageInRtcTaskStatisticsMessage;
class MuteInfoMessage;
class PerfControlInfoMessage;
class PerformanceInfoMessage;
class RoomInfo;
class StreamsInfoMessage;
class TasksInfoMessage;

namespace vedodado {

// One entry of the common part's room list; each id may be absent.
struct RoomInfoListIds {
  std::optional<std::string> room_id;
  std::optional<std::string> user_id;
  std::optional<std::string> rtc_session_id;
};

// Input records of the transport-statistics event: every member optional;
// present members are copied into the payload field of the same position.
struct CandidatePairsInfoV1 {
  std::optional<std::string> candidate_state;      // 841
  std::optional<bool> is_selected;                 // 842
  std::optional<bool> writable;                    // 843
  std::optional<int64_t> sent_ping_requests;       // 844
  std::optional<uint64_t> sent_ping_responses;     // 847
  std::optional<uint64_t> recv_ping_requests;      // 848
  std::optional<uint64_t> recv_ping_responses;     // 849
  std::optional<uint64_t> sent_total_bytes;        // 1025
  std::optional<uint64_t> recv_total_bytes;        // 1026
  std::optional<double> current_rtt_ms;            // 1028
  std::optional<bool> connected;                   // 1325
  std::optional<bool> receiving;                   // 1326
  std::optional<uint64_t> sent_rtp_bytes;          // 1327
  std::optional<uint64_t> sent_rtcp_bytes;         // 1328
  std::optional<uint64_t> sent_kcp_bytes;          // 1329
  std::optional<uint64_t> recv_rtp_bytes;          // 1330
  std::optional<uint64_t> recv_rtcp_bytes;         // 1331
  std::optional<uint64_t> recv_kcp_bytes;          // 1332
  std::optional<double> ping_loss_rate;            // 1333
  std::optional<uint32_t> local_candidate_index;   // 1336
  std::optional<uint32_t> remote_candidate_index;  // 1337
  std::optional<bool> is_standby;                  // 1438
};

struct CandidatesInfoV1 {
  std::optional<int32_t> port;                // 853
  std::optional<std::string> protocol;        // 854
  std::optional<std::string> candidate_type;  // 855
  std::optional<int32_t> priority;            // 856
  std::optional<std::string> network_type;    // 857
  std::optional<std::string> candidate_ip;    // 858
  std::optional<std::string> network_name;    // 1324
  std::optional<uint32_t> local_index;        // 1334
  std::optional<uint32_t> remote_index;       // 1335
};

struct TransportsInfo {
  std::optional<uint32_t> counters[5];                               // 62 to 66
  std::optional<std::string> dtls_state;                             // 70
  std::optional<int32_t> wifi_rssi;                                  // 1402
  std::optional<std::vector<CandidatePairsInfoV1>> candidate_pairs;  // 837
  std::optional<std::vector<CandidatesInfoV1>> candidates;           // 850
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
  virtual void ReportRtcSdkCallback(const std::string& key, std::string callback_name, int64_t code,
                                    std::string message);  // 1
  virtual void ReportRtcGetConfig(int64_t code, std::string message, int64_t elapsed_ms,
                                  std::string host, int32_t type, std::string config_id,
                                  bool cloud_proxy_enabled);  // 2
  virtual void ReportRtcGetConfigPhase(int32_t http_transport_event, std::string message,
                                       std::string host, int64_t elapsed_ms, std::string config_id,
                                       std::string proxy_server, int32_t proxy_state,
                                       bool cloud_proxy_enabled);  // 3
  virtual void ReportRtcGetAccess(int64_t code, std::string message, int64_t elapsed_ms,
                                  int32_t type, std::string host, std::string httpdns_ip,
                                  std::string config_id, std::string group_config_id,
                                  std::string connect_session_id, bool is_refresh,
                                  bool cloud_proxy_enabled);  // 8
  virtual void ReportRtcGetAccessPhase(std::string message, int32_t http_transport_event,
                                       int64_t elapsed_ms, std::string host, std::string httpdns_ip,
                                       bool is_refresh, std::string config_id,
                                       std::string group_config_id, std::string connect_session_id,
                                       std::string proxy_server, int32_t proxy_state,
                                       bool cloud_proxy_enabled);  // 9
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
                                          int32_t reason);                          // 17
  virtual void ReportRtcSignalingSendFeedback(int64_t value, std::string message);  // 18
  virtual void ReportRtcSignaling(const std::string& key, int64_t code, std::string message,
                                  int32_t signaling_event, std::string signaling_type,
                                  std::string pc_session_id, std::string stream_id,
                                  std::string stream_user_id, int32_t direction, int64_t elapsed_ms,
                                  int32_t half_rtt, bool is_screen,
                                  std::string audio_session_id);  // 19
  virtual void ReportRtcJoinRoom(const std::string& key, int64_t value, std::string device_model,
                                 std::string device_manufacturer, int64_t elapsed_ms);  // 20
  virtual void ReportRtcLeaveRoom(const std::string& key, int64_t code, std::string message,
                                  int64_t elapsed_ms);  // 21
  virtual void ReportRtcPublishStat(const std::string& key, int32_t result, int32_t is_screen,
                                    int32_t stream_state, int32_t ice_state,
                                    int64_t request_time_ms, int32_t message);  // 33
  virtual void ReportRtcPublishFail(const std::string& key, int32_t is_screen,
                                    std::string pc_session_id, int64_t request_time_ms,
                                    int32_t reason, int32_t have_success_event);  // 34
  virtual void ReportRtcSubscribeStat(const std::string& key, int32_t result, int32_t stream_state,
                                      int32_t ice_state, int64_t request_time_ms, int32_t message,
                                      std::string stream_user_id);  // 35
  virtual void ReportRtcSubscribeFail(const std::string& key, std::string stream_id,
                                      std::string stream_user_id, std::string pc_session_id,
                                      int64_t request_time_ms, int32_t reason,
                                      int32_t have_success_event);  // 36
  virtual void ReportRtcTransportStatistics(std::shared_ptr<const TransportsInfo> info,
                                            std::string media_server_ip);                  // 43
  virtual void ReportRtcError(const std::string& key, std::string message, int64_t code);  // 46
  virtual void ReportRtcInvokeStatus(const std::string& key, std::string message, int64_t code,
                                     std::string api_name, std::string stream_id,
                                     int64_t elapsed_ms);  // 47
  virtual void ReportSdkInitEngine(int64_t create_time_ms, int32_t type,
                                   int32_t engine_count);  // 53
  virtual void ReportRtcInterruptState(uint32_t interrupt_count, int32_t ice_state, int32_t reason,
                                       int64_t error_code);  // 68
  virtual void ReportRtcNetDetectEvent(int32_t detect_method, std::string host, int32_t type,
                                       std::string config_id, std::string group_config_id,
                                       int64_t code, std::string reason, std::string message,
                                       int64_t elapsed_ms);  // 72
  virtual void ReportRtcSendSignaling(const std::string& key, int32_t signaling_event,
                                      int32_t signaling_type, int32_t field_1321,
                                      int32_t field_1322, uint32_t field_1323);  // 70
  virtual void ReportRtcIceWorkerInvoke(const std::string& key,
                                        std::string connection_id);  // 71
  virtual void ReportRtcMultiLinkState(std::string message, int32_t status,
                                       std::string connection_id);            // 73
  virtual void ReportRtcMultiLinkConfig(std::string message, int32_t event);  // 74

  // Events whose payload holds only plain fields: one parameter per field
  // in field-number order.
  virtual void ReportRtcReconnect(int64_t field_542, int32_t message, std::string stream_id,
                                  std::string stream_user_id, std::string reconnect_id,
                                  int32_t reconnect_type, std::string pc_session_id);  // 6
  virtual void ReportRtcReconnected(int32_t message, std::string stream_id,
                                    std::string stream_user_id, std::string reconnect_id,
                                    int32_t reconnect_type, std::string pc_session_id,
                                    int64_t field_555);  // 7
  virtual void ReportRtcBeginCreateOffer(const std::string& key, int32_t direction,
                                         std::string stream_id, std::string stream_user_id,
                                         std::string pc_session_id, bool is_screen);  // 22
  virtual void ReportRtcCreateOffer(const std::string& key, int64_t code, int32_t direction,
                                    std::string stream_id, std::string stream_user_id,
                                    std::string pc_session_id, int64_t elapsed_ms,
                                    bool is_screen);  // 23
  virtual void ReportRtcSetDescription(const std::string& key, int64_t code, std::string message,
                                       int32_t is_local, int32_t direction, std::string stream_id,
                                       std::string stream_user_id, std::string pc_session_id,
                                       int64_t elapsed_ms, std::string media_server_ip,
                                       bool is_screen, std::string audio_session_id);  // 24
  virtual void ReportRtcRecvAnswer(const std::string& key, int64_t field_662, int32_t answer_type,
                                   int64_t seq_id, int32_t direction, std::string stream_id,
                                   std::string stream_user_id, std::string pc_session_id,
                                   int64_t elapsed_ms, std::string media_server_ip, bool is_screen,
                                   std::string audio_session_id);  // 25
  virtual void ReportRtcPublish(const std::string& key, int64_t field_672, std::string message,
                                std::string stream_id, std::string stream_user_id,
                                int32_t direction, std::string pc_session_id, int64_t elapsed_ms,
                                int32_t media_type, std::string media_server_ip,
                                bool is_screen);  // 26
  virtual void ReportRtcSubscribe(const std::string& key, int64_t field_683, std::string message,
                                  std::string stream_id, std::string stream_user_id,
                                  int32_t direction, std::string pc_session_id, int64_t elapsed_ms,
                                  int32_t media_type, std::string media_server_ip, bool is_screen,
                                  std::string audio_session_id);  // 27
  virtual void ReportFirstRemoteAudioRender(const std::string& key, std::string stream_id,
                                            std::string stream_user_id, std::string pc_session_id,
                                            int64_t elapsed_ms, bool is_screen,
                                            std::string audio_session_id);  // 28
  virtual void ReportFirstRemoteVideoRender(const std::string& key, std::string stream_id,
                                            std::string stream_user_id, std::string pc_session_id,
                                            int64_t elapsed_ms, bool is_screen);  // 29
  virtual void ReportRtcIceState(int64_t field_702, std::string message, int32_t ice_state,
                                 int32_t direction, std::string stream_id,
                                 std::string stream_user_id, std::string pc_session_id,
                                 std::string peer_connection_id, int64_t field_710,
                                 std::string media_server_ip, std::string ice_config,
                                 std::string proxy_server);  // 30
  virtual void ReportRtcAudioDevice(int32_t audio_event, std::string message,
                                    int64_t warning_code);  // 40
  virtual void ReportRtcPermission(int32_t permission_type, int32_t message,
                                   int32_t authorization_status);  // 41
  virtual void ReportAudioDeviceEvent(std::string message, int64_t code,
                                      std::string sdk_api_name);  // 49
  virtual void ReportRtcCryptError(int32_t elapsed_ms, uint32_t buffer_size, uint32_t result_size,
                                   int32_t encrypt_type);  // 50
  virtual void ReportJoinRoom(const std::string& key, int32_t type, int64_t start_time_ms,
                              bool success, int32_t reason, int32_t system_uptime_s,
                              bool field_1435, int64_t elapsed_ms, bool cloud_proxy_enabled);  // 54
  virtual void ReportRtcUdpProxy(std::string proxy_server, int32_t proxy_state);               // 55
  virtual void ReportP2pConnectionStatus(std::string peer_user_id, int32_t status,
                                         int64_t elapsed_ms, std::string message,
                                         int32_t remote_candidate_type);    // 57
  virtual void ReportP2pConnectClosed(bool selected, std::string message);  // 58
  virtual void ReportRtcDeviceError(int32_t device_type, int32_t device_stage,
                                    int32_t rtc_error_code, int32_t system_error_code,
                                    std::string system_api, std::string call_parameters,
                                    std::string location, std::string message,
                                    std::string media_device_id, std::string media_device_name,
                                    int64_t elapse, int32_t scenario, std::string event_session_id,
                                    std::string device_pid, std::string device_vid,
                                    int32_t media_mode, int32_t device_stage_name);  // 59
  virtual void ReportRtcVideoDevice(std::string media_device_id,
                                    std::string media_device_name);  // 60
  virtual void ReportRtcAudioDeviceEvent(int32_t device_type, int32_t event_type,
                                         std::string event_session_id, int64_t elapse,
                                         int64_t system_error_code, std::string message,
                                         std::string media_device_name, std::string media_device_id,
                                         std::string device_vid, std::string device_pid,
                                         int32_t reason);  // 69
  virtual void ReportRtcResourceDownload(std::string name, bool field_1451, std::string version,
                                         std::string hash, std::string message, int32_t field_1455,
                                         int32_t type, int32_t event_type,
                                         std::string config_id);  // 75
  virtual void ReportP2pNatProbeEvent(int32_t maping_type, int32_t filter_type,
                                      std::string maping_probe_addr, std::string filter_probe_addr,
                                      std::string p2p_connection_id);  // 76
  virtual void ReportRtcSourceWanted(int32_t direction, int32_t content_type, int32_t width,
                                     int32_t height, int32_t fps, int32_t reason);  // 77
  virtual void ReportQaeApiCall(std::string sdk_api_name, std::string message,
                                std::string stream_id, std::string stream_name, int32_t code,
                                int64_t elapse);  // 78

  // Events with sub-records. A sub-record is the schema's own message, every
  // field with its presence, filled by the caller and copied unchanged; the
  // switchable fields the service denies are left out of the copy.
  virtual void ReportMediaStartProcess(const std::string& key,
                                       std::shared_ptr<const MediaStartInfoMessage> info,
                                       std::string stream_id, int32_t direction, int32_t media_type,
                                       std::string pc_session_id);  // 37
  virtual void ReportRtcFirstFrame(const std::string& key,
                                   std::shared_ptr<const FirstFrameInfoMessage> info);  // 51
  virtual void ReportRtcEncodeFirstFrame(const std::string& key,
                                         std::shared_ptr<const FirstFrameInfoMessage> info);  // 62
  virtual void ReportRtcFirstFrameEncoded(const std::string& key,
                                          std::shared_ptr<const FirstFrameInfoMessage> info);  // 63
  virtual void ReportRtcSendFirstPacket(const std::string& key,
                                        std::shared_ptr<const FirstFrameInfoMessage> info);  // 64
  virtual void ReportRtcRecvFirstPacket(const std::string& key,
                                        std::shared_ptr<const FirstFrameInfoMessage> info);  // 65
  virtual void ReportRtcRecvFirstFrame(const std::string& key,
                                       std::shared_ptr<const FirstFrameInfoMessage> info);  // 66
  virtual void ReportRtcDecodeFirstFrame(const std::string& key,
                                         std::shared_ptr<const FirstFrameInfoMessage> info);  // 67
  virtual void ReportRtcMuteRemote(std::shared_ptr<const std::vector<MuteInfoMessage>> mute_infos,
                                   int32_t media_type);  // 52
  virtual void ReportRtcVideoCaptureEvent(
      std::shared_ptr<const CaptureEventInfoMessage> info);  // 61
  virtual void ReportRtcTaskStatistics(
      std::shared_ptr<const std::vector<TasksInfoMessage>> tasks,
      std::shared_ptr<const MessageInRtcTaskStatisticsMessage> message_in, float cpu_app_usage,
      float cpu_total_usage, float app_memory_usage, int64_t max_pickup_time_ms,
      int64_t max_execute_time_ms, std::string media_server_ip);  // 42
  virtual void ReportRtcMediaStatistics(
      std::shared_ptr<const StreamsInfoMessage> streams_info,
      std::shared_ptr<const PerformanceInfoMessage> performance_info,
      std::shared_ptr<const PerfControlInfoMessage> perf_control_info, float cpu_app_usage,
      float cpu_total_usage, float app_memory_usage, std::string media_server_ip);  // 44
  virtual void ReportRtcMessageStatistics(
      std::shared_ptr<const std::vector<DcUserMessageMessage>> users,
      std::shared_ptr<const std::vector<DcRoomMessageMessage>> rooms,
      std::string media_server_ip);  // 45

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
