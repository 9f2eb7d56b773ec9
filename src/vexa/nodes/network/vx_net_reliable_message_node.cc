#include "src/vexa/nodes/network/vx_net_reliable_message_node.h"

#include <sstream>
#include <utility>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"

#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

VXNetReliableMessageNode::VXNetReliableMessageNode(rtc::Thread* worker)
    : worker_(worker != nullptr ? worker : rtc::Thread::Current()),
      alive_(std::make_shared<bool>(true)) {}

VXNetReliableMessageNode::~VXNetReliableMessageNode() {
  RunOnWorker([this] {
    *alive_ = false;
    while (!observers_.empty()) unlink_observer(observers_.begin()->first);
  });
}

template <class Fn>
void VXNetReliableMessageNode::RunOnWorker(Fn&& fn) {
  if (worker_ == nullptr || worker_->IsCurrent()) {
    fn();
    return;
  }
  worker_->Invoke<void>(RTC_FROM_HERE, std::forward<Fn>(fn));
}

template <class Fn>
void VXNetReliableMessageNode::PostToWorker(Fn&& fn) {
  if (worker_ == nullptr) {
    fn();
    return;
  }
  std::shared_ptr<bool> alive = alive_;
  worker_->PostTask([alive, fn = std::forward<Fn>(fn)]() mutable {
    if (*alive) fn();
  });
}

void VXNetReliableMessageNode::set_peer_to_peer(bool on) {
  std::lock_guard<std::mutex> lock(pending_lock_);
  peer_to_peer_ = on;
}

VXGlobalContext* VXNetReliableMessageNode::Context() const {
  return pipeline() != nullptr ? pipeline()->global_context() : nullptr;
}

bool VXNetReliableMessageNode::PeerToPeerLocked() const {
  const VXGlobalContext* context = Context();
  return context != nullptr ? context->is_p2p_connected.load() : peer_to_peer_;
}

std::string VXNetReliableMessageNode::TypeName(int kind) const {
  auto it = type_names_.find(kind);
  return it == type_names_.end() ? "Unknown" : it->second;
}

int VXNetReliableMessageNode::KindOf(const std::string& type_name) const {
  auto it = type_kinds_.find(type_name);
  return it == type_kinds_.end() ? -1 : it->second;
}

int VXNetReliableMessageNode::EngineType(int kind) const {
  auto it = engine_types_.find(kind);
  return it == engine_types_.end() ? -1 : it->second;
}

void VXNetReliableMessageNode::register_message_type(int kind, const std::string& type_name,
                                                     int engine_type) {
  type_names_[kind] = type_name;
  type_kinds_[type_name] = kind;
  engine_types_[kind] = engine_type;
}

int32_t VXNetReliableMessageNode::on_state_change(int32_t from, int32_t to) {
  if (from != kVXStateNull || to != kVXStateReady) return 0;
  for (int32_t type : {kVXMsgMultiSliceReliable, kVXMsgChangeCodecReliable,
                       kVXMsgNetworkRouteChanged}) {
    const int32_t result = subscribe(VXMessageFilter(type));
    if (result != 0) {
      RTC_LOG(LS_WARNING) << "handler(" << handler_name()
                          << ") message_filter subscribe error, msg_type: " << type
                          << ", ret: " << result;
    }
  }
  RunOnWorker([this] {
    register_message_type(0, "MultiSliceStream", kVXMsgMultiSliceSupportRecv);
    register_message_type(1, "RSCP", -1);
    register_message_type(2, "VideoChangeCodec", kVXMsgVideoChangeCodecRecv);
  });
  return 0;
}

bool VXNetReliableMessageNode::link_observer(std::shared_ptr<VXReliableMessageObserver> observer,
                                             uint32_t id) {
  if (!observer) return false;
  bool linked = false;
  RunOnWorker([&] {
    const VXGlobalContext* context = Context();
    const VXTrackStreamInfo* track =
        context != nullptr ? context->find_track_info(static_cast<int32_t>(id)) : nullptr;
    stream_ids_[id] = track != nullptr ? track->stream_id : std::string();
    if (observers_.count(id) != 0) {
      RTC_LOG(LS_ERROR) << "duplicate sub pipeline id " << id;
      return;
    }
    if (!observer->has_message_handler()) {
      // Runs on the channel's thread: it touches nothing of the node there,
      // only queues the work, which checks on the worker that the node lives.
      std::shared_ptr<bool> alive = alive_;
      rtc::Thread* worker = worker_;
      observer->set_message_handler([this, alive, worker](const std::string& type,
                                                          const std::string& data) {
        if (worker == nullptr) {
          if (*alive) on_reliable_msg(type, data);
          return;
        }
        worker->PostTask([this, alive, type, data] {
          if (*alive) on_reliable_msg(type, data);
        });
      });
    }
    observers_[id] = std::move(observer);
    linked = true;
  });
  return linked;
}

bool VXNetReliableMessageNode::unlink_observer(uint32_t id) {
  bool unlinked = false;
  RunOnWorker([&] {
    stream_ids_.erase(id);
    auto it = observers_.find(id);
    if (it == observers_.end()) return;
    // An observer may outlive the node: it stops delivering into it.
    it->second->set_message_handler(nullptr);
    observers_.erase(it);
    unlinked = true;
  });
  return unlinked;
}

void VXNetReliableMessageNode::link_reliable_message_observer(
    std::shared_ptr<VXReliableMessageObserver> observer, uint32_t pipeline_id) {
  link_observer(std::move(observer), pipeline_id);
}

void VXNetReliableMessageNode::unlink_reliable_message_observer(uint32_t pipeline_id) {
  unlink_observer(pipeline_id);
}

bool VXNetReliableMessageNode::send_reliable_message(const ReliableMessageBase* message,
                                                     uint32_t id) {
  if (message == nullptr) return false;
  const std::string data = message->serialize();
  const int kind = message->type();
  RTC_LOG(LS_INFO) << "Node send Reliable Msg, type:" << kind << ",data:" << data;
  PostToWorker([this, id, kind, data] {
    auto it = observers_.find(id);
    if (it == observers_.end()) return;
    it->second->send_reliable_message(TypeName(kind), data);
  });
  return true;
}

bool VXNetReliableMessageNode::handle_message(const VXMessage& message) {
  if (message.sender() == this) return false;
  const int32_t type = message.type();
  if (type == kVXMsgChangeCodecReliable) {
    RTC_LOG(LS_INFO) << "reliable node change codec message.";
    return send_reliable_message(reliable_message_of(message), message.get_u32(3).value_or(0));
  }
  if (type == kVXMsgMultiSliceReliable) {
    RTC_LOG(LS_INFO) << "reliable node receive multi slice support message.";
    const uint32_t id = message.get_u32(3).value_or(0);
    const ReliableMessageBase* carried = reliable_message_of(message);
    const auto* multi = dynamic_cast<const VXMultiSliceReliableMessage*>(carried);
    if (multi == nullptr) return false;
    std::unique_lock<std::mutex> lock(pending_lock_);
    if (PeerToPeerLocked()) {
      lock.unlock();
      return send_reliable_message(multi, id);
    }
    pending_[kVXMsgMultiSliceReliable] = {id, *multi};
    return true;
  }
  if (type == kVXMsgNetworkRouteChanged) {
    std::lock_guard<std::mutex> lock(pending_lock_);
    if (PeerToPeerLocked() && !pending_.empty()) {
      for (const auto& [key, entry] : pending_) send_reliable_message(&entry.second, entry.first);
      pending_.clear();
    }
    return true;
  }
  return false;
}

void VXNetReliableMessageNode::on_reliable_msg(const std::string& type_name,
                                               const std::string& data) {
  RTC_LOG(LS_INFO) << "receive reliable message, type:" << type_name << ",data:" << data;
  const int kind = KindOf(type_name);
  std::unique_ptr<ReliableMessageBase> message;
  switch (kind) {
    case 0: message = std::make_unique<VXMultiSliceReliableMessage>(); break;
    case 1: message = std::make_unique<VXOnDemandBitmaskReliableMessage>(); break;
    case 2: message = std::make_unique<VXVideoChangeCodecReliableMessage>(); break;
    default: return;
  }
  if (!message->parse(data)) return;
  if (kind == 1) {
    OnDemandReport(static_cast<const VXOnDemandBitmaskReliableMessage&>(*message));
    return;
  }
  VXMessage engine_message;
  to_vx_message(*message, engine_message, 0, this, EngineType(kind));
  send_message(engine_message);
}

void VXNetReliableMessageNode::OnDemandReport(const VXOnDemandBitmaskReliableMessage& report) {
  VXGlobalContext* context = Context();
  if (context == nullptr) return;
  const std::set<int32_t> video_send = context->video_send_ids();
  uint32_t target_id = 0;
  VXVideoSendInfo* target = nullptr;
  for (const auto& [id, stream_id] : stream_ids_) {
    if (stream_id != report.stream_id() || video_send.count(static_cast<int32_t>(id)) == 0) {
      continue;
    }
    target = context->find_video_send_info(static_cast<int32_t>(id));
    if (target != nullptr) {
      target_id = id;
      break;
    }
  }
  if (target == nullptr) return;
  const int32_t previous = target->on_demand_bitmask;
  const auto bitmask = static_cast<int32_t>(report.subvideo_bitmask());
  if (previous != bitmask) {
    VXMessage changed(kVXMsgOnDemandBitmaskChanged);
    changed.set_sender(this);
    changed.set_int(8, 2);
    changed.set_u32(1013, report.subvideo_bitmask());
    changed.set_u32(3, target_id);
    target->on_demand_bitmask = bitmask;
    send_message(changed);
  }
  auto copy = [](const std::map<int, int>& from, std::vector<int32_t>& to) {
    for (const auto& [index, value] : from) {
      if (index >= 0 && static_cast<size_t>(index) < to.size()) {
        to[static_cast<size_t>(index)] = value;
      }
    }
  };
  copy(report.video_index_subscribers(), target->video_subscriber_hist);
  copy(report.video_index_kbps(), target->video_kbps_hist);
  copy(report.video_index_fps(), target->video_fps_hist);
  std::ostringstream figures;
  for (const auto* hist : {&target->video_subscriber_hist, &target->video_kbps_hist,
                           &target->video_fps_hist}) {
    figures << (hist == &target->video_subscriber_hist ? " video_subscriber_hist: "
                : hist == &target->video_kbps_hist     ? " video_kbps_hist: "
                                                       : " video_fps_hist: ");
    for (int32_t value : *hist) figures << value << ";";
  }
  RTC_LOG(LS_INFO) << "on_reliable_msg, parse data channel on-demand bitmask, stream id: "
                   << report.stream_id() << "subpipeline id: " << target_id
                   << ", last stat: " << previous << ", cur stat: " << bitmask
                   << " e2e_feedback_info{" << figures.str() << "}";
}

std::unique_ptr<VXNode> VXNetReliableMessageNodeFactory::create(VXNodeConfig* config) {
  auto* reliable = dynamic_cast<VXNetReliableMessageNodeConfig*>(config);
  return std::make_unique<VXNetReliableMessageNode>(reliable ? reliable->thread : nullptr);
}

}  // namespace vexa
