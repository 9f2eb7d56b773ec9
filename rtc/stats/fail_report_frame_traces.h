// The room's first-frame traces as the failure-report manager keeps them:
// lookups go to the manager's lists, a new send or receive trace is made
// here and handed to the manager, which owns it and ends it on its time-out checks.
// Worker queue only, like the room and the manager.
#pragma once

#include <memory>
#include <string>

#include "rtc/media/room_frame_traces.h"

namespace vedodado {

class EngineContext;
class FailReportManager;

class FailReportFrameTraces : public RoomFrameTraces {
 public:
  FailReportFrameTraces(std::shared_ptr<EngineContext> context,
                        std::weak_ptr<FailReportManager> manager);

  RecvFrameTrace* FindRecvFrameTrace(const std::string& room_id, const std::string& session_id,
                                     const std::string& user_id, bool screen) override;
  RecvFrameTrace* CreateRecvFrameTrace(const std::string& room_id, const std::string& session_id,
                                       const std::string& user_id, bool screen) override;
  // Not reported by this engine: ignored.
  void ReportStreamEvent(const StreamTraceEvent& event) override;
  SendFrameTrace* FindSendFrameTrace(const std::string& room_id, const std::string& session_id,
                                     const std::string& user_id, bool screen) override;
  SendFrameTrace* CreateSendFrameTrace(const std::string& room_id, const std::string& session_id,
                                       const std::string& user_id, bool screen) override;

 private:
  std::shared_ptr<EngineContext> context_;
  std::weak_ptr<FailReportManager> manager_;
};

}  // namespace vedodado
