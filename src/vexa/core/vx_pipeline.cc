#include "src/vexa/core/vx_pipeline.h"

#include <algorithm>
#include <atomic>

#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

std::atomic<uint32_t> g_next_composite_id{0};

bool LegalTransition(int32_t from, int32_t to) {
  switch (from) {
    case kVXStateNull: return to == kVXStateReady;
    case kVXStateReady: return to == kVXStateNull || to == kVXStatePlaying;
    case kVXStatePlaying: return to == kVXStatePaused || to == kVXStateNull;
    case kVXStatePaused: return to == kVXStatePlaying || to == kVXStateNull;
    default: return false;
  }
}

}  // namespace

VXCompositeNode::VXCompositeNode(const VXNodeFactoryMap* node_factories,
                                 VXGlobalContext* global_context, const std::string& name)
    : id_(g_next_composite_id.fetch_add(1)),
      node_factories_(node_factories),
      global_context_(global_context) {
  set_name(name);
}

VXCompositeNode::~VXCompositeNode() {
  for (auto& child : children_) child->set_state(kVXStateNull);
  std::lock_guard<std::mutex> lock(children_mutex_);
  children_.clear();
}

int32_t VXCompositeNode::set_state(int32_t target) {
  std::lock_guard<std::mutex> lock(children_mutex_);
  const int32_t cur = composite_state_;
  if (target == cur) return 0;
  if (!LegalTransition(cur, target)) {
    RTC_LOG(LS_ERROR) << "composite(" << name() << ") state from " << VXNodeStateName(cur)
                      << " to " << VXNodeStateName(target) << ", illegal operation";
    return 1;
  }
  if (cur == kVXStatePlaying && target == kVXStateNull) {
    for (auto& child : children_) child->set_state(kVXStatePaused);
    composite_state_ = kVXStatePaused;
  }
  bool failed = false;
  bool async = false;
  for (auto& child : children_) {
    const int32_t r = child->set_state(target);
    failed = failed || r == 1;
    async = async || r == 2;
  }
  int32_t result = 0;
  if (async) {
    RTC_LOG(LS_INFO) << "state change return Async";
    result = 2;
  }
  if (failed) {
    RTC_LOG(LS_WARNING) << "state change return Failed";
    result = 1;
  }
  composite_state_ = target;
  return result;
}

int32_t VXCompositeNode::composite_state() const {
  std::lock_guard<std::mutex> lock(children_mutex_);
  return composite_state_;
}

void VXCompositeNode::set_pipeline(VXPipeline* pipeline) {
  VXNode::set_pipeline(pipeline);
  for (auto& child : children_) child->set_pipeline(pipeline);
}

void VXCompositeNode::add_node(std::unique_ptr<VXNode> node) {
  if (!node) return;
  std::lock_guard<std::mutex> lock(children_mutex_);
  children_.push_back(std::move(node));
}

void VXCompositeNode::remove_node(VXNode* node) {
  std::unique_ptr<VXNode> removed;
  std::lock_guard<std::mutex> lock(children_mutex_);
  auto it = std::find_if(children_.begin(), children_.end(),
                         [node](const std::unique_ptr<VXNode>& c) { return c.get() == node; });
  if (it == children_.end()) return;
  removed = std::move(*it);
  children_.erase(it);
  removed.reset();
}

void VXCompositeNode::remove_all_nodes() {
  std::lock_guard<std::mutex> lock(children_mutex_);
  children_.clear();
}

std::vector<VXNode*> VXCompositeNode::children() {
  std::lock_guard<std::mutex> lock(children_mutex_);
  std::vector<VXNode*> out;
  for (auto& c : children_) out.push_back(c.get());
  return out;
}

VXNode* VXCompositeNode::create_node(const std::string& instance_name,
                                     const std::string& factory_name, VXNodeConfig* config) {
  VXNodeFactory* factory = find_factory(node_factories_, factory_name);
  if (factory == nullptr) {
    RTC_LOG(LS_ERROR) << "cannot find node factory for name: " << factory_name;
    return nullptr;
  }
  std::unique_ptr<VXNode> node = factory->create(config);
  if (!node) return nullptr;
  node->set_factory(factory);
  node->set_name(instance_name);
  VXNode* raw = node.get();
  add_node(std::move(node));
  return raw;
}

VXPipeline::VXPipeline(const VXNodeFactoryMap* node_factories, VXGlobalContext* global_context,
                       const std::string& name, VXMessageManager* manager,
                       const VXPipelineConfig* config)
    : VXCompositeNode(node_factories, global_context, name), manager_(manager), config_(config) {
  if (config != nullptr) {
    pipeline_id_ = config->pipeline_id;
    pipeline_type_ = config->pipeline_type;
  }
  set_message_manager(manager);
}

void VXPipeline::add_node(std::unique_ptr<VXNode> node) {
  if (!node) return;
  node->set_pipeline(this);
  VXCompositeNode::add_node(std::move(node));
}

void VXPipeline::remove_node(VXNode* node) {
  if (node == nullptr) {
    RTC_LOG(LS_ERROR) << "node is null";
    return;
  }
  const std::vector<VXNode*> now = children();
  if (std::find(now.begin(), now.end(), node) == now.end()) return;
  node->set_pipeline(nullptr);
  VXCompositeNode::remove_node(node);
}

bool VXPipeline::link_pipeline(VXPipeline*) { return false; }

void VXPipeline::unlink_pipeline(VXPipeline*) {}

VXInputPort* VXPipeline::request_transport_input_port(uint32_t) { return nullptr; }

std::string VXPipeline::make_node_name(const std::string& tag, uint32_t pipeline_id) {
  return tag + std::to_string(pipeline_id);
}

std::string VXPipeline::make_sub_node_name(const std::string& tag, uint32_t pipeline_id,
                                           uint32_t sub_id) {
  return tag + std::to_string(pipeline_id) + "_" + std::to_string(sub_id);
}

}  // namespace vexa
