#include "rtc/stats/fail_report_frame_traces.h"

#include <utility>

#include "rtc/stats/fail_report_manager.h"
#include "rtc/stats/recv_frame_trace.h"
#include "rtc/stats/send_frame_trace.h"

namespace vedodado {

FailReportFrameTraces::FailReportFrameTraces(std::shared_ptr<EngineContext> context,
                                             std::weak_ptr<FailReportManager> manager)
    : context_(std::move(context)), manager_(std::move(manager)) {}

RecvFrameTrace* FailReportFrameTraces::FindRecvFrameTrace(const std::string& room_id,
                                                          const std::string& session_id,
                                                          const std::string& user_id, bool screen) {
  std::shared_ptr<FailReportManager> manager = manager_.lock();
  return manager ? manager->FindRecvFrameTrace(room_id, session_id, user_id, screen) : nullptr;
}

RecvFrameTrace* FailReportFrameTraces::CreateRecvFrameTrace(const std::string& room_id,
                                                            const std::string& session_id,
                                                            const std::string& user_id,
                                                            bool screen) {
  std::shared_ptr<FailReportManager> manager = manager_.lock();
  if (!manager) return nullptr;
  auto trace = std::make_unique<RoomRecvFrameTrace>(context_, room_id, session_id, user_id, screen);
  RecvFrameTrace* raw = trace.get();
  manager->AddRecvFrameTrace(std::move(trace));
  return raw;
}

void FailReportFrameTraces::ReportStreamEvent(const StreamTraceEvent& /*event*/) {
  // This engine reports no stream events of its room statistics.
}

SendFrameTrace* FailReportFrameTraces::FindSendFrameTrace(const std::string& room_id,
                                                          const std::string& session_id,
                                                          const std::string& user_id, bool screen) {
  std::shared_ptr<FailReportManager> manager = manager_.lock();
  return manager ? manager->FindSendFrameTrace(room_id, session_id, user_id, screen) : nullptr;
}

SendFrameTrace* FailReportFrameTraces::CreateSendFrameTrace(const std::string& room_id,
                                                            const std::string& session_id,
                                                            const std::string& user_id,
                                                            bool screen) {
  std::shared_ptr<FailReportManager> manager = manager_.lock();
  if (!manager) return nullptr;
  auto trace = std::make_unique<RoomSendFrameTrace>(context_, room_id, session_id, user_id, screen);
  SendFrameTrace* raw = trace.get();
  manager->AddSendFrameTrace(std::move(trace));
  return raw;
}

}  // namespace vedodado
