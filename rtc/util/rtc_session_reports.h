// Engine-side entry points of the event reporter that the public layer calls
// for API-call records and per-session room information. Each call goes to
// the session report sink that the event reporter installs; until one is
// installed a call goes nowhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;

// One entry of the common part's list of rooms.
struct RoomInfoRecord {
  std::string room_id;
  std::string user_id;
  std::string session_id;
};

// Receiver of the calls below. Every operation has an empty default body.
class SessionReportSink {
 public:
  virtual ~SessionReportSink() = default;
  // One API-call record (event id 0).
  virtual void OnApiCall(const std::shared_ptr<EngineContext>& /*context*/,
                         const std::string& /*session_key*/, const std::string& /*api_name*/,
                         int64_t /*value*/, const std::string& /*params*/) {}
  virtual void AddSession(const std::shared_ptr<EngineContext>& /*context*/,
                          const std::string& /*session_key*/) {}
  virtual void RemoveSession(const std::shared_ptr<EngineContext>& /*context*/,
                             const std::string& /*session_key*/) {}
  virtual void SetRoomInfoRoomId(const std::shared_ptr<EngineContext>& /*context*/,
                                 const std::string& /*session_key*/, const std::string& /*text*/) {}
  virtual void SetRoomInfoUserId(const std::shared_ptr<EngineContext>& /*context*/,
                                 const std::string& /*session_key*/, const std::string& /*text*/) {}
  virtual void SetRoomInfoRtcSessionId(const std::shared_ptr<EngineContext>& /*context*/,
                                       const std::string& /*session_key*/,
                                       const std::string& /*text*/) {}
  virtual void SetRoomInfoField41(const std::shared_ptr<EngineContext>& /*context*/,
                                  const std::string& /*session_key*/, bool /*value*/) {}
  virtual void SetRoomInfoField42(const std::shared_ptr<EngineContext>& /*context*/,
                                  const std::string& /*session_key*/, int32_t /*value*/) {}
  // A leave of the session (code, message, milliseconds since the join).
  virtual void OnLeaveRoom(const std::shared_ptr<EngineContext>& /*context*/,
                           const std::string& /*session_key*/, int32_t /*code*/,
                           const std::string& /*message*/, int64_t /*elapsed_ms*/) {}
  virtual void AddRoomInfoToList(const std::shared_ptr<EngineContext>& /*context*/,
                                 const RoomInfoRecord& /*record*/) {}
  virtual void RemoveRoomInfoFromList(const std::shared_ptr<EngineContext>& /*context*/,
                                      const RoomInfoRecord& /*record*/) {}
  // The server's acknowledgement of a join (event id 20): a value, the
  // machine's family and manufacturer, milliseconds since the join call.
  virtual void OnJoinRoom(const std::shared_ptr<EngineContext>& /*context*/,
                          const std::string& /*session_key*/, int64_t /*value*/,
                          const std::string& /*device_model*/,
                          const std::string& /*device_manufacturer*/, int64_t /*elapsed_ms*/) {}
};

// Installs the sink (null uninstalls). Calls already running keep the sink
// they took.
void SetSessionReportSink(std::shared_ptr<SessionReportSink> sink);
bool SetSessionReportSinkIfUnset(std::shared_ptr<SessionReportSink> sink);

void ReportRtcSdkApiCall(const std::shared_ptr<EngineContext>& context,
                         const std::string& session_key, const std::string& api_name,
                         int64_t value, const std::string& params);
void AddSession(const std::shared_ptr<EngineContext>& context, const std::string& session_key);
void RemoveSession(const std::shared_ptr<EngineContext>& context, const std::string& session_key);
void SetRoomInfoRoomId(const std::shared_ptr<EngineContext>& context,
                       const std::string& session_key, const std::string& room_id);
void SetRoomInfoUserId(const std::shared_ptr<EngineContext>& context,
                       const std::string& session_key, const std::string& user_id);
void SetRoomInfoRtcSessionId(const std::shared_ptr<EngineContext>& context,
                             const std::string& session_key, const std::string& session_id);
void SetRoomInfoField41(const std::shared_ptr<EngineContext>& context,
                        const std::string& session_key, bool value);
void SetRoomInfoField42(const std::shared_ptr<EngineContext>& context,
                        const std::string& session_key, int32_t value);
void ReportRtcLeaveRoom(const std::shared_ptr<EngineContext>& context,
                        const std::string& session_key, int32_t code, const std::string& message,
                        int64_t elapsed_ms);
void AddRoomInfoToList(const std::shared_ptr<EngineContext>& context, const RoomInfoRecord& record);
void RemoveRoomInfoFromList(const std::shared_ptr<EngineContext>& context,
                            const RoomInfoRecord& record);
void ReportRtcJoinRoom(const std::shared_ptr<EngineContext>& context,
                       const std::string& session_key, int64_t value,
                       const std::string& device_model, const std::string& device_manufacturer,
                       int64_t elapsed_ms);

}  // namespace vedodado
