// What the statistics report controller uses of its neighbours. Each is an
// interface: the session multiplexer registers as component 30 under
// StatsReportSource, the stream information source as component 20 under
// StreamInfoSource, the engine scene-configuration dispatcher as component
// 36 under EngineConfigDispatcher, and the statistics subsystem installs the
// maker of its RTCStatsCache. A neighbour that is absent is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/stats/stats_data_channel.h"

namespace webrtc {
class RTCStatsReport;
}
namespace vexa {
class VXMessage;
}

namespace vedodado {

class EngineContext;
class IEngineInternalEventHandler;
class RTCRoom;
class StatsListener;
using vexa::VXMessage;

// A full statistics report of the engine's peer connection (opaque here).
using StatsReportRef = std::shared_ptr<const webrtc::RTCStatsReport>;

// One stream's entry of the stream information table, as its provider
// fills it.
struct StreamInfoRecord {
  std::string room_id;
  std::string session_id;
  std::string user_id;
  std::string stream_id;
  bool is_local = false;
  bool is_screen = false;
  std::vector<uint32_t> ssrcs;
  // The own publication's id; empty for subscriptions.
  std::string publication_id;
  // For the statistics: the local user, the ids of the peer connection
  // session, the stream's vid and session, the summary flag and whether the
  // stream's media statistics are reported.
  std::string local_user_id;
  std::string rtc_vid;
  std::string rtc_session_id;
  bool summary_flag = false;
  bool media_stats = true;
  // A subscription: the user whose audio it plays in sync with.
  std::string sync_audio_user_id;
  // Whether the stream's audio and its video are sent (published) or
  // received (subscribed).
  bool has_audio = true;
  bool has_video = true;
};
using StreamInfoMap = std::map<std::string, StreamInfoRecord>;

// Component 30: asks the peer connection for a full statistics report.
// Answers 0 when asked (the callback comes later, on the thread that
// delivers the report) and -1 without a peer connection (the callback is
// destroyed uncalled).
class StatsReportSource {
 public:
  using Callback = std::function<void(const StatsReportRef& report, const std::string& text)>;
  virtual ~StatsReportSource() = default;
  virtual int GetStats(Callback callback) = 0;
};

// Component 20: adds one entry per stream of the engine.
class StreamInfoSource {
 public:
  virtual ~StreamInfoSource() = default;
  virtual void CollectStreamInfos(StreamInfoMap& infos) = 0;
};

// Observer of the engine part of the scene configuration.
class EngineConfigObserver {
 public:
  virtual ~EngineConfigObserver() = default;
  virtual void OnEngineConfig(const VXMessage& config) = 0;
};

// Component 36: hands the engine scene configuration to its observers.
class EngineConfigDispatcher {
 public:
  virtual ~EngineConfigDispatcher() = default;
  virtual void AddObserver(EngineConfigObserver* observer) = 0;
  virtual void RemoveObserver(EngineConfigObserver* observer) = 0;
};

// The engine's statistics cache.
class RTCStatsCache {
 public:
  virtual ~RTCStatsCache() = default;
  virtual void AddRoom(RTCRoom* room) = 0;
  virtual void RemoveRoom(RTCRoom* room) = 0;
  virtual void OnStatsReport(const StatsReportRef& report) = 0;
  virtual void SetRoomSetting(uint32_t first, uint32_t second) = 0;
  virtual void UpdateStreamInfos(const StreamInfoMap& infos, uint32_t interval_ms, bool connected,
                                 bool has_network) = 0;
  virtual void SetStatsDataChannel(std::shared_ptr<StatsDataChannel> channel) = 0;
  virtual void ReportSysStats() = 0;
  virtual void SetDeadlockAssert(bool enabled, uint32_t count) = 0;
  virtual void SetPersistentValue(const std::string& key, const std::string& value) = 0;
  virtual void SetInternalEventHandler(IEngineInternalEventHandler* handler) = 0;
  // An ICE change (state, value) of the session multiplexer; a cache that
  // keeps no ICE figures ignores it.
  virtual void OnIceConnectionChange(int32_t /*state*/, int32_t /*value*/) {}
  // The rooms' listeners; a cache that reports to no room ignores them.
  virtual void AddStatsListener(StatsListener* /*listener*/) {}
  virtual void RemoveStatsListener(StatsListener* /*listener*/) {}
};

// Makes the statistics cache of an engine; a maker installed process-wide
// replaces the engine's own (tests install doubles; an empty maker, the
// default, gives the engine's EngineStatsCache).
using StatsCacheMaker =
    std::function<std::shared_ptr<RTCStatsCache>(const std::shared_ptr<EngineContext>&)>;
void SetStatsCacheMaker(StatsCacheMaker maker);
std::shared_ptr<RTCStatsCache> MakeStatsCache(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<RTCStatsCache> MakeEngineStatsCache(const std::shared_ptr<EngineContext>& context);
// Registers the room statistics (component 14) with the join traces.
void InstallRoomStatistics(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
