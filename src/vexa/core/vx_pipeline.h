#pragma once

// Composite nodes own child nodes and move them through the life-cycle
// states together; a pipeline is a composite that belongs to a pipeline
// manager, hands the manager's message router to its children and can be
// linked to another pipeline.
//
// `children_mutex` is held during the whole of `set_state`, `add_node`,
// `remove_node` and `remove_all_nodes`, so children's state hooks run under
// it: a child must not call back into its composite's state or child
// operations from its hook. `set_pipeline` and `create_node` read the child
// vector and the factory map without locking: the graph is built on one
// thread before media flows.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"

namespace vexa {

class VXGlobalContext;

// Pipeline types.
enum VXPipelineType : int32_t {
  kVXPipelineAudioSend = 4,
  kVXPipelineAudioReceive = 5,
  kVXPipelineVideoInput = 6,
  kVXPipelineVideoEncode = 7,
  kVXPipelineVideoDecode = 8,
  kVXPipelineVideoOutput = 9,
  kVXPipelineNetTransport = 10,
};

// What a pipeline reads of its configuration at construction.
struct VXPipelineConfig {
  virtual ~VXPipelineConfig() = default;
  uint32_t pipeline_id = 0;
  int32_t pipeline_type = 0;
};

class VXCompositeNode : public VXNode {
 public:
  VXCompositeNode(const VXNodeFactoryMap* node_factories, VXGlobalContext* global_context,
                  const std::string& name);
  ~VXCompositeNode() override;

  int32_t set_state(int32_t state) override;
  void set_pipeline(VXPipeline* pipeline) override;
  virtual void add_node(std::unique_ptr<VXNode> node);
  virtual void remove_node(VXNode* node);
  virtual void remove_all_nodes();

  // The new child (kept by the composite) or null.
  VXNode* create_node(const std::string& instance_name, const std::string& factory_name,
                      VXNodeConfig* config);

  uint32_t id() const { return id_; }
  VXGlobalContext* global_context() const { return global_context_; }
  const VXNodeFactoryMap* node_factories() const { return node_factories_; }
  int32_t composite_state() const;
  std::vector<VXNode*> children();

 private:
  const uint32_t id_;
  const VXNodeFactoryMap* node_factories_;
  VXGlobalContext* global_context_;
  std::vector<std::unique_ptr<VXNode>> children_;
  int32_t composite_state_ = kVXStateNull;
  mutable std::mutex children_mutex_;
};

class VXPipeline : public VXCompositeNode {
 public:
  VXPipeline(const VXNodeFactoryMap* node_factories, VXGlobalContext* global_context,
             const std::string& name, VXMessageManager* manager, const VXPipelineConfig* config);

  void add_node(std::unique_ptr<VXNode> node) override;
  void remove_node(VXNode* node) override;
  // Base: false. Concrete pipelines check the other's type and connect ports.
  virtual bool link_pipeline(VXPipeline* other);
  // Base: nothing. Concrete pipelines undo their link.
  virtual void unlink_pipeline(VXPipeline* other);
  // Receive pipelines: the input port the network transport pipeline feeds
  // for `pipeline_id`. Base: null.
  virtual VXInputPort* request_transport_input_port(uint32_t pipeline_id);

  // The configuration given at construction (kept alive by the concrete
  // pipeline), or null.
  const VXPipelineConfig* pipeline_config() const { return config_; }

  VXMessageManager* manager() const { return manager_; }
  uint32_t pipeline_id() const { return pipeline_id_; }
  int32_t pipeline_type() const { return pipeline_type_; }

  // "tag" + id; "tag" + id + "_" + sub id.
  static std::string make_node_name(const std::string& tag, uint32_t pipeline_id);
  static std::string make_sub_node_name(const std::string& tag, uint32_t pipeline_id,
                                        uint32_t sub_id);

 protected:
  void set_pipeline_type(int32_t type) { pipeline_type_ = type; }
  void set_pipeline_id(uint32_t id) { pipeline_id_ = id; }

 private:
  VXMessageManager* manager_;
  const VXPipelineConfig* config_;
  uint32_t pipeline_id_ = 0;
  int32_t pipeline_type_ = 0;
};

// A factory that only constructs its node class.
template <class Node>
class VXSimpleNodeFactory : public VXNodeFactory {
 public:
  std::unique_ptr<VXNode> create(VXNodeConfig*) override { return std::make_unique<Node>(); }
};

}  // namespace vexa
