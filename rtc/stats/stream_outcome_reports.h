// Outcome reports of publications and subscriptions: one failure event per
// failed attempt and one statistics event per stream or remote user when its
// room is left. The event reporter installs the sink that records them; until
// then a report goes nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vedodado {

class EngineContext;

struct StreamOutcomeReport {
  enum class Kind { kPublishFail, kSubscribeFail, kPublishStat, kSubscribeStat };
  Kind kind = Kind::kPublishFail;
  std::string key;  // room id "_" session id
  // Publish reports: the screen flag. Subscribe statistics: the outcome
  // (0 succeeded, 1 failed, 2 undecided). Publish statistics: the failed flag
  // and the screen flag in `screen`.
  uint32_t flag = 0;
  uint32_t screen = 0;
  std::string stream_id;         // subscribe failure
  std::string user_id;           // subscribe reports
  std::string event_session_id;  // failure reports
  uint64_t request_time_ms = 0;
  int32_t reason = 0;
  int32_t succeeded = 0;         // failure reports
  int32_t state = 0;             // statistics reports
  int32_t ice_state = 0;         // statistics reports
};

using StreamOutcomeSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const StreamOutcomeReport&)>;
void SetStreamOutcomeSink(StreamOutcomeSink sink);
bool SetStreamOutcomeSinkIfUnset(StreamOutcomeSink sink);

// Event id 34.
void ReportRtcPublishFail(const std::shared_ptr<EngineContext>& context, const std::string& key,
                          uint32_t screen, const std::string& event_session_id,
                          uint64_t request_time_ms, int32_t reason, int32_t succeeded);
// Event id 36.
void ReportRtcSubscribeFail(const std::shared_ptr<EngineContext>& context, const std::string& key,
                            const std::string& stream_id, const std::string& user_id,
                            const std::string& event_session_id, uint64_t request_time_ms,
                            int32_t reason, int32_t succeeded);
// Event id 33.
void ReportRtcPublishStat(const std::shared_ptr<EngineContext>& context, const std::string& key,
                          uint32_t failed, uint32_t screen, int32_t state, int32_t ice_state,
                          uint64_t request_time_ms, int32_t reason);
// Event id 35.
void ReportRtcSubscribeStat(const std::shared_ptr<EngineContext>& context, const std::string& key,
                            uint32_t outcome, int32_t state, int32_t ice_state,
                            uint64_t request_time_ms, int32_t reason, const std::string& user_id);

}  // namespace vedodado
