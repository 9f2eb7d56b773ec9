// EventHandlerManager: the one road from an engine's callback events to the
// application's handlers. Its bus listeners run on the posting thread: they
// check the argument count, copy the event and queue it on
// "rtc_callback_queue", where the dispatch procedure of the event's type
// chooses the handler and calls it. The application therefore receives every
// callback on one thread, one at a time, in queueing order; a room handler
// change overtakes the callbacks still waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "rtc/engine/event_subscriber.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class IRTCRoomEventHandler;
class IRTCVideoEventHandler;
class IRtcEngineEventHandler;
class TaskQueue;

// Posts the room handler update (type 0x10006) of a room: "room_id" (text)
// and "handler" (an IRTCRoomEventHandler*; null removes the room's handler).
// Returns once the callback thread has applied it.
void PostRoomHandlerUpdate(const std::shared_ptr<EngineContext>& context,
                           const std::string& room_id, IRTCRoomEventHandler* handler);

// Create with std::make_shared: queued work holds the manager weakly.
class EventHandlerManager : public IEventSubscriber,
                            public std::enable_shared_from_this<EventHandlerManager> {
 public:
  explicit EventHandlerManager(std::shared_ptr<EngineContext> context);
  ~EventHandlerManager() override;
  EventHandlerManager(const EventHandlerManager&) = delete;
  EventHandlerManager& operator=(const EventHandlerManager&) = delete;

  // The engine-level handler (the application owns it; null empties the
  // slot). Set while the engine is created, before SubscribeEvents.
  void SetVideoHandler(IRTCVideoEventHandler* handler);
  void SetEngineHandler(IRtcEngineEventHandler* handler);

  // Starts the callback queue and registers the listeners.
  void SubscribeEvents() override;
  // Removes the listeners, clears the handlers and stops the queue; once it
  // returns no handler is called any more (unless it runs on the callback
  // thread itself, inside the callback that is running).
  void UnsubscribeEvents() override;

  // The queue "rtc_callback_queue".
  const std::shared_ptr<TaskQueue>& callback_queue() const { return callback_queue_; }

 private:
  friend class CallbackDispatcher;

  using VideoHandlerRef = std::shared_ptr<IRTCVideoEventHandler>;
  using EngineHandlerRef = std::shared_ptr<IRtcEngineEventHandler>;
  using RoomHandlerRef = std::shared_ptr<IRTCRoomEventHandler>;

  void OnCallbackEvent(const BusEvent& event);
  void OnRoomHandlerUpdate(const BusEvent& event);
  void UpdateRoomHandler(const BusEvent& event, bool posted);
  void ClearHandlers();
  void Dispatch(const BusEvent& event);

  RWGuard room_handlers_guard_;
  std::map<std::string, RoomHandlerRef> room_handlers_;
  RWGuard video_handler_guard_;
  VideoHandlerRef video_handler_;
  RWGuard engine_handler_guard_;
  EngineHandlerRef engine_handler_;
  // Written and read on the callback thread only.
  bool echo_test_running_ = false;
  // Set by UnsubscribeEvents: queued work that runs afterwards calls nobody.
  std::atomic<bool> unsubscribed_{false};
  std::shared_ptr<TaskQueue> callback_queue_;
  std::shared_ptr<EngineContext> context_;
};

}  // namespace vedodado
