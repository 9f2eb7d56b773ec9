#include "rtc/engine/quill_rtc_handler_manager.h"

#include <utility>

#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_room_event_handler.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_handler_dispatch.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/sync_channel.h"

namespace vedodado {
namespace {

constexpr char kListenerName[] = "EventHandlerManager";
constexpr char kQuillRtcHandlerManagerQueueName[] = "rtc_callback_queue";

// Listened types, in subscription order.
constexpr uint32_t kListenedTypes[] = {
    kBusEventAppCallback,
    kBusEventRoomError,
    kBusEventLogLine,
    kBusEventRoomHandlerUpdate,
    kBusEventFrequentRoomCallback,
    kBusEventEngineCallback,
    kBusEventCallbackTask,
};

// The application owns its handlers: the last release does nothing to them.
template <typename T>
std::shared_ptr<T> NonOwning(T* handler) {
  if (handler == nullptr) return nullptr;
  return std::shared_ptr<T>(handler, [](T*) {});
}

// Argument-count rule of a callback type; the message written when it fails.
const char* CountRuleViolation(uint32_t type, size_t count) {
  switch (type) {
    case kBusEventRoomError:
    case kBusEventEngineCallback:
      return count >= 1 ? nullptr : "Missing Callback event name";
    case kBusEventAppCallback:
      return count >= 2 ? nullptr : "Missing Callback event name";
    case kBusEventFrequentRoomCallback:
      return count >= 3 ? nullptr : "Missing Callback event name";
    case kBusEventCallbackTask:
      return count == 1 ? nullptr : "This message can only contain one parameter.";
    case kBusEventLogLine:
      return count >= 2 ? nullptr : "Invalidate Message for LogReport";
    default:
      return "Missing Callback event name";
  }
}

}  // namespace

void PostRoomHandlerUpdate(const std::shared_ptr<EngineContext>& context,
                           const std::string& room_id, IRTCRoomEventHandler* handler) {
  BusEvent event(kBusEventRoomHandlerUpdate, VD_FROM_HERE);
  event.AddArg("room_id", MakeBusArg(room_id)).AddArg("handler", MakeBusArg(handler));
  event.Post(context);
}

EventHandlerManager::EventHandlerManager(std::shared_ptr<EngineContext> context)
    : callback_queue_(std::make_shared<TaskQueue>(-1, kQuillRtcHandlerManagerQueueName)), context_(std::move(context)) {
  if (context_) callback_queue_->SetEngineContext(context_->handle());
}

EventHandlerManager::~EventHandlerManager() {
  // Queued work holds the manager weakly and does nothing from here on; a
  // queue still running (no UnsubscribeEvents) drops what it holds.
  if (!unsubscribed_.exchange(true)) {
    for (uint32_t type : kListenedTypes) UnsubscribeEvent(type, kListenerName, context_);
  }
  callback_queue_->Stop(true);
}

void EventHandlerManager::SetVideoHandler(IRTCVideoEventHandler* handler) {
  VideoHandlerRef previous;
  RWGuard::Scope scope(&video_handler_guard_);
  previous = std::exchange(video_handler_, NonOwning(handler));
}

void EventHandlerManager::SetEngineHandler(IRtcEngineEventHandler* handler) {
  EngineHandlerRef previous;
  RWGuard::Scope scope(&engine_handler_guard_);
  previous = std::exchange(engine_handler_, NonOwning(handler));
}

void EventHandlerManager::SubscribeEvents() {
  callback_queue_->Start();
  echo_test_running_ = false;
  unsubscribed_ = false;
  const std::weak_ptr<EventHandlerManager> weak = weak_from_this();
  if (weak.expired()) {
    VD_LOG(kLogError) << "EventHandlerManager must be owned by a shared pointer";
    return;
  }
  for (uint32_t type : kListenedTypes) {
    BusCallback listener;
    if (type == kBusEventRoomHandlerUpdate) {
      listener = [weak](const BusEvent& event) {
        if (auto self = weak.lock()) self->OnRoomHandlerUpdate(event);
      };
    } else {
      listener = [weak](const BusEvent& event) {
        if (auto self = weak.lock()) self->OnCallbackEvent(event);
      };
    }
    SubscribeEvent(type, std::move(listener), kListenerName, context_, /*append=*/true);
  }
}

void EventHandlerManager::UnsubscribeEvents() {
  for (uint32_t type : kListenedTypes) UnsubscribeEvent(type, kListenerName, context_);
  // Work that is already queued finds the flag set and calls nobody; the
  // urgent ClearHandlers lets the handler references go first.
  unsubscribed_ = true;
  const std::weak_ptr<EventHandlerManager> weak = weak_from_this();
  callback_queue_->PostUrgentTask(VD_FROM_HERE, [weak]() {
    if (auto self = weak.lock()) self->ClearHandlers();
  });
  // From another thread this returns once the queue has run dry; on the
  // callback thread itself the pending work is dropped.
  callback_queue_->StopNoWait();
  callback_queue_->Stop(false);
}

void EventHandlerManager::OnCallbackEvent(const BusEvent& event) {
  if (const char* violation = CountRuleViolation(event.type(), event.args().size())) {
    VD_LOG(kLogWarning) << violation;
    return;
  }
  auto copy = std::make_shared<const BusEvent>(event);
  std::weak_ptr<EventHandlerManager> weak = weak_from_this();
  callback_queue_->PostTask(VD_FROM_HERE, [weak = std::move(weak), copy = std::move(copy)]() {
    if (auto self = weak.lock()) self->Dispatch(*copy);
  });
}

void EventHandlerManager::OnRoomHandlerUpdate(const BusEvent& event) {
  if (event.args().size() != 2) {
    VD_LOG(kLogWarning) << "Invalidate Handler Update Message";
    return;
  }
  if (callback_queue_->IsCurrent()) {
    // Inside a callback: the dispatch that runs holds the shared side of the
    // room handler guard on this very thread, so the change goes in at once.
    UpdateRoomHandler(event, /*posted=*/false);
    return;
  }
  std::shared_ptr<SyncChannel> channel = SyncChannel::Create();
  auto copy = std::make_shared<const BusEvent>(event);
  std::weak_ptr<EventHandlerManager> weak = weak_from_this();
  callback_queue_->PostUrgentTask(VD_FROM_HERE, [weak = std::move(weak), copy = std::move(copy),
                                                 token = channel->MakeToken()]() {
    if (auto self = weak.lock()) self->UpdateRoomHandler(*copy, /*posted=*/true);
  });
  // Ends once the update has run, or when it was dropped unrun.
  bool value = false;
  SyncChannel::Wait(channel, &value);
}

void EventHandlerManager::UpdateRoomHandler(const BusEvent& event, bool posted) {
  if (unsubscribed_) return;
  const BusEvent::Args& args = event.args();
  std::shared_ptr<std::string> room_id =
      args[0].second ? args[0].second->Value<std::string>() : nullptr;
  std::shared_ptr<IRTCRoomEventHandler*> handler =
      args[1].second ? args[1].second->Value<IRTCRoomEventHandler*>() : nullptr;
  if (!room_id || !handler) {
    VD_LOG(kLogWarning) << "Invalidate Handler Update Message";
    return;
  }
  RoomHandlerRef previous;
  if (posted) room_handlers_guard_.Lock();
  if (*handler != nullptr) {
    RoomHandlerRef& slot = room_handlers_[*room_id];
    previous = std::exchange(slot, NonOwning(*handler));
  } else {
    auto it = room_handlers_.find(*room_id);
    if (it != room_handlers_.end()) {
      previous = std::move(it->second);
      room_handlers_.erase(it);
    }
  }
  if (posted) room_handlers_guard_.Unlock();
}

void EventHandlerManager::ClearHandlers() {
  std::map<std::string, RoomHandlerRef> rooms;
  VideoHandlerRef video;
  EngineHandlerRef engine;
  RWGuard::Scope rooms_scope(&room_handlers_guard_);
  RWGuard::Scope engine_scope(&engine_handler_guard_);
  RWGuard::Scope video_scope(&video_handler_guard_);
  rooms.swap(room_handlers_);
  video.swap(video_handler_);
  engine.swap(engine_handler_);
}

void EventHandlerManager::Dispatch(const BusEvent& event) {
  if (unsubscribed_) return;
  switch (event.type()) {
    case kBusEventRoomError:
      CallbackDispatcher::DispatchEngineEvent(*this, event);
      break;
    case kBusEventEngineCallback:
      CallbackDispatcher::DispatchEngineEventEx(*this, event);
      break;
    case kBusEventAppCallback:
      CallbackDispatcher::DispatchRoomEvent(*this, event);
      break;
    case kBusEventFrequentRoomCallback:
      CallbackDispatcher::DispatchRoomEventEx(*this, event);
      break;
    case kBusEventLogLine:
      CallbackDispatcher::DispatchLogReport(*this, event);
      break;
    case kBusEventCallbackTask:
      CallbackDispatcher::RunTaskEvent(*this, event);
      break;
    default:
      break;
  }
}

}  // namespace vedodado
