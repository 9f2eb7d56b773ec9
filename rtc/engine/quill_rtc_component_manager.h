// ComponentManager: the fixed recipe that fills, starts, stops and empties
// an engine's component table. It keeps no state; each step runs on the
// engine's worker queue "rtc_worker_queue" while the calling thread waits.
//
// Also here: the room stream registry (component 20), through which the
// statistics and the session multiplexer reach the streams of every room,
// and the configuration-text holder of the peer-connection factory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "rtc/engine/stats_report_sources.h"
#include "src/vexa/base/rw_guard.h"

namespace rtc {
class Thread;
}

namespace vedodado {

class EngineContext;

// Statistics of the streams of an engine, keyed by stream id; each value is
// the stream's statistics as a JSON text.
using RoomStreamStatsMap = std::map<std::string, std::string>;

// What a room offers the registry. A room adds itself when it is built and
// removes itself when it is destroyed, never from inside one of these calls.
class RoomStreamSource {
 public:
  virtual ~RoomStreamSource() = default;
  // Adds the statistics of the room's published streams and of every remote
  // stream of the room.
  virtual void CollectStats(RoomStreamStatsMap& stats) = 0;
  // The room's stream of that id, or empty.
  virtual std::shared_ptr<const StreamInfoRecord> FindStream(const std::string& stream_id,
                                                             int32_t option) = 0;
  // Adds a description of each of the room's streams under its stream id.
  virtual void CollectStreams(StreamInfoMap& streams) = 0;
};

// Component 20, registered under StreamInfoSource (the statistics report
// controller's view of it). The stream manager (component 32) is read as a
// RoomStreamSource when the registry starts.
class RoomStreamRegistry : public StreamInfoSource {
 public:
  explicit RoomStreamRegistry(std::shared_ptr<EngineContext> context);
  ~RoomStreamRegistry() override;
  RoomStreamRegistry(const RoomStreamRegistry&) = delete;
  RoomStreamRegistry& operator=(const RoomStreamRegistry&) = delete;

  void AddRoom(RoomStreamSource* room);
  void RemoveRoom(RoomStreamSource* room);
  size_t RoomCount();

  // Every room's statistics, then the stream manager's.
  void CollectStats(RoomStreamStatsMap& stats);
  void CollectStreams(StreamInfoMap& streams);
  // The first room's non-empty answer, or empty.
  std::shared_ptr<const StreamInfoRecord> FindStream(const std::string& stream_id,
                                                     int32_t option);

  // StreamInfoSource.
  void CollectStreamInfos(StreamInfoMap& infos) override { CollectStreams(infos); }

  // Start takes the stream manager of the context; Stop lets it go.
  void Start();
  void Stop();

 private:
  std::unordered_set<RoomStreamSource*> rooms_;
  RWGuard guard_;
  std::mutex stream_manager_mutex_;
  std::weak_ptr<RoomStreamSource> stream_manager_;
  std::shared_ptr<EngineContext> context_;
};

std::shared_ptr<RoomStreamRegistry> GetRoomStreamRegistry(
    const std::shared_ptr<EngineContext>& context);

// The media engine's configuration text, kept by the peer-connection
// factory: only ever a text that parses as a JSON object.
class MediaEngineConfigHolder {
 public:
  // Starts with the remote scene configuration's text when that is a JSON
  // object, else empty.
  explicit MediaEngineConfigHolder(std::shared_ptr<EngineContext> context);

  // Stores the text and answers true when it is a JSON object; otherwise
  // keeps the previous text and answers false.
  bool Set(const std::string& text);
  std::string Get() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::shared_ptr<EngineContext> context_;
};

// Threads the recipe makes, reachable by id.
std::shared_ptr<rtc::Thread> GetEngineThread(const std::shared_ptr<EngineContext>& context,
                                             int32_t id);

class ComponentManager {
 public:
  // Each runs its step synchronously on the context's worker queue (inline
  // when called there); nothing happens when the queue is gone.
  static void CreateOnWorker(const std::shared_ptr<EngineContext>& context);
  static void StartOnWorker(const std::shared_ptr<EngineContext>& context);
  static void StopOnWorker(const std::shared_ptr<EngineContext>& context);
  static void DestroyOnWorker(const std::shared_ptr<EngineContext>& context);

  // The steps themselves (worker queue).
  static void CreateComponents(const std::shared_ptr<EngineContext>& context);
  static void StartComponents(const std::shared_ptr<EngineContext>& context);
  static void StopComponents(const std::shared_ptr<EngineContext>& context);
  static void DestroyComponents(const std::shared_ptr<EngineContext>& context);
};

}  // namespace vedodado
