#include "rtc/util/rtc_session_reports.h"

#include <mutex>
#include <utility>

namespace vedodado {
namespace {

std::mutex& RtcSessionReportsSinkMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::shared_ptr<SessionReportSink>& Sink() {
  static auto* sink = new std::shared_ptr<SessionReportSink>();
  return *sink;
}
std::shared_ptr<SessionReportSink> CurrentSink() {
  std::lock_guard<std::mutex> lock(RtcSessionReportsSinkMutex());
  return Sink();
}

}  // namespace

// Installs the sink only when none is installed; answers whether it did.
bool SetSessionReportSinkIfUnset(std::shared_ptr<SessionReportSink> sink) {
  std::lock_guard<std::mutex> lock(RtcSessionReportsSinkMutex());
  if (Sink()) return false;
  Sink() = std::move(sink);
  return true;
}

void SetSessionReportSink(std::shared_ptr<SessionReportSink> sink) {
  std::shared_ptr<SessionReportSink> previous;
  {
    std::lock_guard<std::mutex> lock(RtcSessionReportsSinkMutex());
    previous = std::exchange(Sink(), std::move(sink));
  }
}

void ReportRtcSdkApiCall(const std::shared_ptr<EngineContext>& context,
                         const std::string& session_key, const std::string& api_name,
                         int64_t value, const std::string& params) {
  if (auto sink = CurrentSink()) sink->OnApiCall(context, session_key, api_name, value, params);
}

void AddSession(const std::shared_ptr<EngineContext>& context, const std::string& session_key) {
  if (auto sink = CurrentSink()) sink->AddSession(context, session_key);
}

void RemoveSession(const std::shared_ptr<EngineContext>& context, const std::string& session_key) {
  if (auto sink = CurrentSink()) sink->RemoveSession(context, session_key);
}

void SetRoomInfoRoomId(const std::shared_ptr<EngineContext>& context,
                       const std::string& session_key, const std::string& room_id) {
  if (auto sink = CurrentSink()) sink->SetRoomInfoRoomId(context, session_key, room_id);
}

void SetRoomInfoUserId(const std::shared_ptr<EngineContext>& context,
                       const std::string& session_key, const std::string& user_id) {
  if (auto sink = CurrentSink()) sink->SetRoomInfoUserId(context, session_key, user_id);
}

void SetRoomInfoRtcSessionId(const std::shared_ptr<EngineContext>& context,
                             const std::string& session_key, const std::string& session_id) {
  if (auto sink = CurrentSink()) sink->SetRoomInfoRtcSessionId(context, session_key, session_id);
}

void SetRoomInfoField41(const std::shared_ptr<EngineContext>& context,
                        const std::string& session_key, bool value) {
  if (auto sink = CurrentSink()) sink->SetRoomInfoField41(context, session_key, value);
}

void SetRoomInfoField42(const std::shared_ptr<EngineContext>& context,
                        const std::string& session_key, int32_t value) {
  if (auto sink = CurrentSink()) sink->SetRoomInfoField42(context, session_key, value);
}

void ReportRtcLeaveRoom(const std::shared_ptr<EngineContext>& context,
                        const std::string& session_key, int32_t code, const std::string& message,
                        int64_t elapsed_ms) {
  if (auto sink = CurrentSink()) sink->OnLeaveRoom(context, session_key, code, message, elapsed_ms);
}

void AddRoomInfoToList(const std::shared_ptr<EngineContext>& context, const RoomInfoRecord& record) {
  if (auto sink = CurrentSink()) sink->AddRoomInfoToList(context, record);
}

void RemoveRoomInfoFromList(const std::shared_ptr<EngineContext>& context,
                            const RoomInfoRecord& record) {
  if (auto sink = CurrentSink()) sink->RemoveRoomInfoFromList(context, record);
}

void ReportRtcJoinRoom(const std::shared_ptr<EngineContext>& context,
                       const std::string& session_key, int64_t value,
                       const std::string& device_model, const std::string& device_manufacturer,
                       int64_t elapsed_ms) {
  if (auto sink = CurrentSink()) {
    sink->OnJoinRoom(context, session_key, value, device_model, device_manufacturer, elapsed_ms);
  }
}

}  // namespace vedodado
