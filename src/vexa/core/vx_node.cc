#include "src/vexa/core/vx_node.h"

#include <algorithm>
#include <type_traits>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_pipeline.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

const char* VXNodeStateName(int32_t state) {
  switch (state) {
    case kVXStateNull: return "kNull";
    case kVXStateReady: return "kReady";
    case kVXStatePlaying: return "kPlaying";
    case kVXStatePaused: return "kPaused";
    default: return "unknown state";
  }
}

uint32_t VXMediaKindOfPipelineType(int32_t pipeline_type) {
  if (pipeline_type < 0 || pipeline_type > 9) return 0;
  return pipeline_type <= 5 ? 1 : 2;
}

// ---- ports ----

const VXMessageValue* VXPort::find_property(int32_t key) const {
  auto it = properties_.find(key);
  return it == properties_.end() ? nullptr : &it->second;
}

VXInputPort::~VXInputPort() {
  if (peer_ != nullptr) peer_->set_peer(nullptr);
}

int32_t VXInputPort::pull_buffer(std::unique_ptr<VXBuffer>* buffer_out,
                                 VXPullBufferOptions* options) {
  VXOutputPort* peer = peer_;
  if (!active() || peer == nullptr || !peer->active() || peer->node() == nullptr) {
    return kVXFlowNotLinked;
  }
  peer->add_count(1);
  return peer->node()->on_pull_buffer(peer, buffer_out, options);
}

int32_t VXInputPort::pull_buffers(VXBufferBatch* batch, VXPullBufferOptions* options) {
  VXOutputPort* peer = peer_;
  if (!active() || peer == nullptr || !peer->active() || peer->node() == nullptr) {
    return kVXFlowNotLinked;
  }
  peer->add_count(batch ? batch->size() : 0);
  return peer->node()->on_pull_buffers(peer, batch, options);
}

VXOutputPort::VXOutputPort(VXNode* node, bool active, const VXPortProperties& properties)
    : VXPort(node, active, properties), rate_time_ms_(SteadyTimeMillis()) {}

VXOutputPort::~VXOutputPort() {
  if (peer_ != nullptr) peer_->set_peer(nullptr);
}

void VXOutputPort::add_count(size_t n) {
  std::lock_guard<std::mutex> lock(port_mutex_);
  count_ += static_cast<int32_t>(n);
}

int32_t VXOutputPort::push_buffer(std::unique_ptr<VXBuffer> buffer) {
  VXInputPort* peer = peer_;
  if (!active() || peer == nullptr) return kVXFlowNotLinked;
  add_count(1);
  VXNode* target = peer->node();
  if (!peer->active() || target == nullptr) return kVXFlowNotLinked;
  target->take_queued_message();
  return target->on_push_buffer(peer, std::move(buffer));
}

int32_t VXOutputPort::push_buffers(VXBufferBatch* batch) {
  VXInputPort* peer = peer_;
  if (!active() || peer == nullptr) return kVXFlowNotLinked;
  add_count(batch ? batch->size() : 0);
  VXNode* target = peer->node();
  if (!peer->active() || target == nullptr) return kVXFlowNotLinked;
  target->take_queued_message();
  return target->on_push_buffers(peer, batch);
}

void VXOutputPort::get_info(std::map<std::string, std::string>* info) {
  int32_t rate;
  {
    std::lock_guard<std::mutex> lock(port_mutex_);
    const int64_t now = SteadyTimeMillis();
    const int64_t elapsed = now - rate_time_ms_;
    if (elapsed > 100) {
      rate_ = static_cast<int32_t>(static_cast<uint64_t>(static_cast<uint32_t>(count_)) * 1000u /
                                   static_cast<uint64_t>(elapsed));
      rate_time_ms_ = now;
      count_ = 0;
    }
    rate = rate_;
  }
  if (info) (*info)["rate"] = std::to_string(rate);
}

// ---- node ----

VXNode::VXNode() = default;

VXNode::~VXNode() {
  set_message_manager(nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  output_ports_.clear();
  input_ports_.clear();
}

void VXNode::set_name(const std::string& name) {
  display_name_ = name;
  set_handler_name(name);
}

bool VXNode::handle_message(const VXMessage&) { return false; }

VXInputPort* VXNode::request_new_input_port(const VXPortProperties& properties) {
  auto port = std::make_unique<VXInputPort>(this, state_ != kVXStateNull, properties);
  VXInputPort* raw = port.get();
  std::lock_guard<std::mutex> lock(mutex_);
  input_ports_.push_back(std::move(port));
  return raw;
}

VXOutputPort* VXNode::request_new_output_port(const VXPortProperties& properties) {
  auto port = std::make_unique<VXOutputPort>(this, state_ != kVXStateNull, properties);
  VXOutputPort* raw = port.get();
  std::lock_guard<std::mutex> lock(mutex_);
  output_ports_.push_back(std::move(port));
  return raw;
}

template <class Port>
void VXNode::erase_port(std::vector<std::unique_ptr<Port>>* ports, Port* port, const char* what) {
  std::unique_ptr<Port> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(ports->begin(), ports->end(),
                           [port](const std::unique_ptr<Port>& p) { return p.get() == port; });
    if (it != ports->end()) {
      removed = std::move(*it);
      ports->erase(it);
    }
  }
  if (!removed) {
    RTC_LOG(LS_WARNING) << what << (port ? port->name() : std::string());
  }
}

template <class Port>
void VXNode::release_port(std::vector<std::unique_ptr<Port>>* ports, uint32_t id,
                          const char* what) {
  std::unique_ptr<Port> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(ports->begin(), ports->end(), [id](const std::unique_ptr<Port>& p) {
      const VXMessageValue* value = p->find_property(kVXPortPipelineId);
      // The property is read as a u32, whatever kind it was stored as.
      return value != nullptr && VXMessageValue::from_u32(id).compare_as_own_kind(*value) == 0;
    });
    if (it != ports->end()) {
      removed = std::move(*it);
      ports->erase(it);
    }
  }
  if (!removed) {
    RTC_LOG(LS_WARNING) << what << id << " cannot find the "
                        << (std::is_same_v<Port, VXInputPort> ? "input" : "output") << " port";
  }
}

void VXNode::remove_input_port(VXInputPort* port) {
  erase_port(&input_ports_, port, "remove_input_port cannot find the input port: ");
}

void VXNode::remove_output_port(VXOutputPort* port) {
  erase_port(&output_ports_, port, "remove_output_port cannot find the output port: ");
}

void VXNode::erase_input_port(VXInputPort* port) {
  erase_port(&input_ports_, port, "remove_input_port cannot find the input port: ");
}

void VXNode::erase_output_port(VXOutputPort* port) {
  erase_port(&output_ports_, port, "remove_output_port cannot find the output port: ");
}

void VXNode::release_input_port_by_pipeline_id(uint32_t id) {
  release_port(&input_ports_, id, "release_input_port_by_pipeline_id:");
}

void VXNode::release_output_port_by_pipeline_id(uint32_t id) {
  release_port(&output_ports_, id, "release_output_port_by_pipeline_id:");
}

namespace {

template <class Port>
size_t PortsOfPipeline(const std::vector<Port*>& ports, uint32_t id) {
  size_t n = 0;
  for (Port* port : ports) {
    const VXMessageValue* value = port->find_property(kVXPortPipelineId);
    if (value != nullptr && VXMessageValue::from_u32(id).compare_as_own_kind(*value) == 0) ++n;
  }
  return n;
}

}  // namespace

void VXNode::release_input_ports_of_pipeline(uint32_t id) {
  for (size_t n = PortsOfPipeline(input_ports(), id); n > 0; --n) {
    release_input_port_by_pipeline_id(id);
  }
}

void VXNode::release_output_ports_of_pipeline(uint32_t id) {
  for (size_t n = PortsOfPipeline(output_ports(), id); n > 0; --n) {
    release_output_port_by_pipeline_id(id);
  }
}

void VXNode::on_queued_message(std::unique_ptr<VXMessage>) {}

int32_t VXNode::send_message(VXMessage& message) {
  if (message_manager_ == nullptr) {
    RTC_LOG(LS_ERROR) << "handler(" << handler_name()
                      << ") send_message error: manager is null, msg_type:" << message.type();
    return 2;
  }
  return message_manager_->dispatch(message);
}

int32_t VXNode::set_state(int32_t target) {
  int32_t cur = state_;
  if (target == cur) return 0;
  const bool legal = (cur == kVXStateNull && target == kVXStateReady) ||
                     (cur == kVXStateReady && (target == kVXStateNull || target == kVXStatePlaying)) ||
                     (cur == kVXStatePlaying && (target == kVXStatePaused || target == kVXStateNull)) ||
                     (cur == kVXStatePaused && (target == kVXStatePlaying || target == kVXStateNull));
  if (!legal) {
    RTC_LOG(LS_ERROR) << "node(" << display_name_ << ") state from " << VXNodeStateName(cur)
                      << " to " << VXNodeStateName(target) << ", illegal operation";
    return 1;
  }
  if (cur == kVXStatePlaying && target == kVXStateNull) {
    on_state_change(kVXStatePlaying, kVXStatePaused);
    state_ = kVXStatePaused;
    cur = kVXStatePaused;
  }
  if (target == kVXStateNull) set_ports_flag(false);
  const int32_t result = on_state_change(cur, target);
  if (result == 1) {
    RTC_LOG(LS_ERROR) << "node(" << display_name_ << ") state from " << VXNodeStateName(state_)
                      << " to " << VXNodeStateName(target) << ", failed!!";
    return 1;
  }
  if (cur == kVXStateNull && target == kVXStateReady) set_ports_flag(true);
  state_ = target;
  return result;
}

void VXNode::set_pipeline(VXPipeline* pipeline) {
  pipeline_ = pipeline;
  set_message_manager(pipeline ? pipeline->manager() : nullptr);
}

void VXNode::get_info(std::map<std::string, std::string>* info) {
  if (info == nullptr) return;
  (*info)["name"] = display_name_;
  (*info)["state"] = std::to_string(state_.load());
}

int32_t VXNode::on_state_change(int32_t, int32_t) { return 0; }

int32_t VXNode::on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer>) { return kVXFlowOk; }

int32_t VXNode::on_pull_buffer(VXOutputPort*, std::unique_ptr<VXBuffer>*, VXPullBufferOptions*) {
  return kVXFlowOk;
}

int32_t VXNode::on_push_buffers(VXInputPort*, VXBufferBatch*) { return kVXFlowOk; }

int32_t VXNode::on_pull_buffers(VXOutputPort*, VXBufferBatch*, VXPullBufferOptions*) {
  return kVXFlowOk;
}

std::vector<VXInputPort*> VXNode::input_ports() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<VXInputPort*> out;
  for (auto& p : input_ports_) out.push_back(p.get());
  return out;
}

std::vector<VXOutputPort*> VXNode::output_ports() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<VXOutputPort*> out;
  for (auto& p : output_ports_) out.push_back(p.get());
  return out;
}

VXInputPort* VXNode::first_input_port() {
  std::lock_guard<std::mutex> lock(mutex_);
  return input_ports_.empty() ? nullptr : input_ports_.front().get();
}

VXOutputPort* VXNode::first_output_port() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_ports_.empty() ? nullptr : output_ports_.front().get();
}

bool VXNode::link_to(const VXPortProperties& output_properties, VXNode* other,
                     const VXPortProperties& input_properties, int32_t link_mode) {
  VXOutputPort* out = request_new_output_port(output_properties);
  VXInputPort* in = other->request_new_input_port(input_properties);
  if (out) out->set_link_mode(link_mode);
  if (in) in->set_link_mode(link_mode);
  return connect_ports(out, in);
}

bool VXNode::connect_ports(VXOutputPort* output, VXInputPort* input) {
  if (output) output->set_peer(input);
  if (input) input->set_peer(output);
  return true;
}

void VXNode::set_ports_flag(bool active) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& p : input_ports_) p->set_active(active);
  for (auto& p : output_ports_) p->set_active(active);
}

void VXNode::set_message_manager(VXMessageManager* manager) {
  if (manager != nullptr) {
    message_manager_ = manager;
    return;
  }
  if (message_manager_ != nullptr) {
    RTC_LOG(LS_INFO) << "node(" << display_name_ << ") unsubscribe_all";
    message_manager_->unsubscribe_all(this);
    message_manager_ = nullptr;
  }
}

int32_t VXNode::subscribe(const VXMessageFilter& filter) {
  if (message_manager_ == nullptr) {
    RTC_LOG(LS_ERROR) << "handler(" << handler_name()
                      << ") subscribe error: message_manager is null, filter:" << filter.to_string();
    return 2;
  }
  return message_manager_->subscribe(this, filter);
}

int32_t VXNode::unsubscribe(const VXMessageFilter& filter) {
  if (message_manager_ == nullptr) {
    RTC_LOG(LS_ERROR) << "handler(" << handler_name()
                      << ") unsubscribe error: message_manager is null, filter:"
                      << filter.to_string();
    return 2;
  }
  return message_manager_->unsubscribe(this, filter);
}

bool VXNode::fill_message_header(VXMessage& message, bool with_media_kind) {
  if (pipeline_ == nullptr) return false;
  if (!message.has_key(3)) message.set_u32(3, pipeline_->pipeline_id());
  if (with_media_kind && !message.has_key(8)) {
    message.set_u32(8, VXMediaKindOfPipelineType(pipeline_->pipeline_type()));
  }
  return true;
}

bool VXNode::queue_if_addressed(const VXMessage& message) {
  const std::optional<const char*> target = message.get_text(4002);
  if (!target.has_value() || *target == nullptr || name() != *target) return false;
  if (message_queue_ == nullptr) return false;
  message_queue_->push(message.clone());
  return true;
}

void VXNode::create_message_queue(uint64_t capacity, int32_t mode) {
  message_queue_ = std::make_unique<VXMessageQueue>(capacity, mode);
}

void VXNode::take_queued_message() {
  if (!message_queue_) return;
  std::unique_ptr<VXMessage> message = message_queue_->try_pop();
  if (message) on_queued_message(std::move(message));
}

}  // namespace vexa
