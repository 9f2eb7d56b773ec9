#pragma once

// The media node: input and output ports linked to other nodes' ports, a
// life-cycle state and engine-message subscriptions through its pipeline's
// message manager.
//
// Buffers move synchronously along links: a push runs the downstream node's
// `on_push_buffer` on the pushing thread, a pull runs the upstream node's
// `on_pull_buffer` on the pulling thread. `mutex` guards only the port
// vectors; port members other than the rate fields are set while the graph
// is built and read without locking on the media path. `set_state` takes no
// lock: callers serialise state changes (a composite holds its children
// mutex). A node that must handle messages on its media thread gives itself
// a message queue, clones messages into it in `handle_message`, and takes one
// before each buffer pushed to it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/base/vx_message.h"
#include "src/vexa/base/vx_message_queue.h"
#include "src/vexa/core/vx_message_manager.h"

namespace vexa {

class VXNode;
class VXNodeFactory;
class VXPipeline;
class VXOutputPort;
class VXInputPort;

enum VXNodeState : int32_t {
  kVXStateNull = 0,
  kVXStateReady = 1,
  kVXStatePlaying = 2,
  kVXStatePaused = 3,
};

// "kNull", "kReady", "kPlaying", "kPaused"; "unknown state" otherwise.
const char* VXNodeStateName(int32_t state);

// Result codes of the data operations.
inline constexpr int32_t kVXFlowOk = 1000;
inline constexpr int32_t kVXFlowNotLinked = 1001;

// Port property keys and link modes shared by the pipelines.
inline constexpr int32_t kVXPortPipelineId = 0;
inline constexpr int32_t kVXPortLayer = 1;
inline constexpr int32_t kVXLinkPull = 1;
inline constexpr int32_t kVXLinkPush = 2;

using VXPortProperties = std::unordered_map<int32_t, VXMessageValue>;

// A batch of buffers; its element count is added to the port counters.
struct VXBufferBatch {
  std::vector<std::unique_ptr<VXBuffer>> buffers;
  size_t size() const { return buffers.size(); }
};

// The request of a pull from a jitter-buffer or decode side. The fields are
// read and written by the nodes of each media kind.
struct VXPullBufferOptions {
  int32_t result = 0;  // written by the pulled node
  bool flag_a = false;
  bool flag_b = false;
  int32_t values[5] = {0, 0, 0, 0, 0};
  int32_t sample_rate = 48000;
  int32_t channels = 2;
  bool keyframe_request = false;
  // Video pulls.
  bool poll = false;
  bool force_wait_query = false;
  bool want_keyframe = false;
  int64_t next_wait_ms = 0;
  std::map<std::string, std::string> extra;
  // Audio pulls: the decode side fills these; the jitter buffer answers
  // `audio_operation` (−1 none, 0 normal, 1 expand, 2 accelerate,
  // 3 preemptive expand, 4 comfort noise).
  int32_t audio_operation = -1;
  bool padding_redundancy_enabled = false;
  bool decoder_in_dtx = false;
  uint64_t sync_buffer_samples = 0;
  uint32_t end_timestamp = 0;
  int32_t stretched_samples = 0;
  uint32_t decoder_frame_length = 0;
  int32_t generated_noise_samples = 0;
};

class VXPort {
 public:
  VXPort(const VXPort&) = delete;
  VXPort& operator=(const VXPort&) = delete;
  virtual ~VXPort() = default;

  VXNode* node() const { return node_; }
  bool active() const { return active_.load(std::memory_order_acquire); }
  void set_active(bool active) { active_.store(active, std::memory_order_release); }
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  int32_t link_mode() const { return link_mode_; }
  void set_link_mode(int32_t mode) { link_mode_ = mode; }
  const VXPortProperties& properties() const { return properties_; }
  // The value under `key` or null.
  const VXMessageValue* find_property(int32_t key) const;

 protected:
  VXPort(VXNode* node, bool active, const VXPortProperties& properties)
      : node_(node), active_(active), properties_(properties) {}

 private:
  VXNode* node_;
  std::atomic<bool> active_;  // flipped by state changes while media flows
  std::string name_;
  int32_t link_mode_ = 0;
  VXPortProperties properties_;
};

class VXInputPort : public VXPort {
 public:
  VXInputPort(VXNode* node, bool active, const VXPortProperties& properties)
      : VXPort(node, active, properties) {}
  ~VXInputPort() override;

  VXOutputPort* peer() const { return peer_; }
  void set_peer(VXOutputPort* peer) { peer_ = peer; }

  // 1001 when this port is inactive or the peer is missing, inactive or
  // without node; else the peer node's answer.
  int32_t pull_buffer(std::unique_ptr<VXBuffer>* buffer_out, VXPullBufferOptions* options);
  int32_t pull_buffers(VXBufferBatch* batch, VXPullBufferOptions* options);

 private:
  VXOutputPort* peer_ = nullptr;
};

class VXOutputPort : public VXPort {
 public:
  VXOutputPort(VXNode* node, bool active, const VXPortProperties& properties);
  ~VXOutputPort() override;

  VXInputPort* peer() const { return peer_; }
  void set_peer(VXInputPort* peer) { peer_ = peer; }

  // Takes the buffer; 1001 (buffer deleted) when the link is not usable.
  int32_t push_buffer(std::unique_ptr<VXBuffer> buffer);
  int32_t push_buffers(VXBufferBatch* batch);

  // Buffers per second, recomputed at most every 100 ms ("rate").
  void get_info(std::map<std::string, std::string>* info);
  void add_count(size_t n);

 private:
  VXInputPort* peer_ = nullptr;
  std::mutex port_mutex_;
  int64_t rate_time_ms_;
  int32_t count_ = 0;
  int32_t rate_ = 0;
};

// Any node's configuration record.
class VXNodeConfig {
 public:
  virtual ~VXNodeConfig() = default;
};

class VXNode : public VXMessageHandler {
 public:
  VXNode();
  VXNode(const VXNode&) = delete;
  VXNode& operator=(const VXNode&) = delete;
  ~VXNode() override;

  bool handle_message(const VXMessage& message) override;
  virtual VXInputPort* request_new_input_port(const VXPortProperties& properties);
  virtual void remove_input_port(VXInputPort* port);
  virtual void release_input_port_by_pipeline_id(uint32_t id);
  virtual VXOutputPort* request_new_output_port(const VXPortProperties& properties);
  virtual void remove_output_port(VXOutputPort* port);
  // Takes a message from the node's own queue; the base deletes it.
  virtual void on_queued_message(std::unique_ptr<VXMessage> message);
  virtual void release_output_port_by_pipeline_id(uint32_t id);
  // The manager's dispatch result (0, 3 or 4); 2 without a manager.
  virtual int32_t send_message(VXMessage& message);
  virtual int32_t set_state(int32_t state);
  virtual void set_pipeline(VXPipeline* pipeline);
  virtual void get_info(std::map<std::string, std::string>* info);
  // The work of a transition: 0 done, 1 failed.
  virtual int32_t on_state_change(int32_t from, int32_t to);
  virtual int32_t on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer);
  virtual int32_t on_pull_buffer(VXOutputPort* port, std::unique_ptr<VXBuffer>* buffer_out,
                                 VXPullBufferOptions* options);
  virtual int32_t on_push_buffers(VXInputPort* port, VXBufferBatch* batch);
  virtual int32_t on_pull_buffers(VXOutputPort* port, VXBufferBatch* batch,
                                  VXPullBufferOptions* options);

  const std::string& name() const { return display_name_; }
  void set_name(const std::string& name);
  VXPipeline* pipeline() const { return pipeline_; }
  VXNodeFactory* factory() const { return factory_; }
  void set_factory(VXNodeFactory* factory) { factory_ = factory; }
  int32_t state() const { return state_.load(std::memory_order_acquire); }
  VXMessageManager* message_manager() const { return message_manager_; }

  VXNodeConfig* config() const { return config_.get(); }
  void set_config(std::unique_ptr<VXNodeConfig> config) { config_ = std::move(config); }

  // Snapshots of the port vectors.
  std::vector<VXInputPort*> input_ports();
  std::vector<VXOutputPort*> output_ports();
  VXInputPort* first_input_port();
  VXOutputPort* first_output_port();
  void erase_input_port(VXInputPort* port);
  void erase_output_port(VXOutputPort* port);

  // Every port of `pipeline_id` (property 0), through the release operations
  // one at a time; nothing when there is none.
  void release_input_ports_of_pipeline(uint32_t pipeline_id);
  void release_output_ports_of_pipeline(uint32_t pipeline_id);

  // New output port here, new input port on `other`, linked both ways.
  bool link_to(const VXPortProperties& output_properties, VXNode* other,
               const VXPortProperties& input_properties, int32_t link_mode);
  static bool connect_ports(VXOutputPort* output, VXInputPort* input);
  void set_ports_flag(bool active);

  // Non-null: stored (existing subscriptions stay where they are). Null:
  // leaves every subscription of the stored manager.
  void set_message_manager(VXMessageManager* manager);
  int32_t subscribe(const VXMessageFilter& filter);
  int32_t unsubscribe(const VXMessageFilter& filter);

  // Adds key 3 (pipeline id) and, when asked, key 8 (media kind) where
  // absent; false without a pipeline.
  bool fill_message_header(VXMessage& message, bool with_media_kind);

  // Gives the node a queue for messages handled on its media thread.
  void create_message_queue(uint64_t capacity, int32_t mode);
  VXMessageQueue* message_queue() const { return message_queue_.get(); }
  // Queues a copy of `message` when its key 4002 (the addressed node's name)
  // names this node and the node has a queue; answers whether it did.
  bool queue_if_addressed(const VXMessage& message);
  // At most one queued message, to on_queued_message; never waits.
  void take_queued_message();

 protected:
  // The node-level state, for subclasses that change state themselves.
  void set_state_value(int32_t state) { state_ = state; }

 private:
  template <class Port>
  void erase_port(std::vector<std::unique_ptr<Port>>* ports, Port* port, const char* what);
  template <class Port>
  void release_port(std::vector<std::unique_ptr<Port>>* ports, uint32_t id, const char* what);

  std::unique_ptr<VXNodeConfig> config_;
  std::unique_ptr<VXMessageQueue> message_queue_;
  std::string display_name_;
  VXNodeFactory* factory_ = nullptr;
  VXPipeline* pipeline_ = nullptr;
  std::mutex mutex_;
  std::vector<std::unique_ptr<VXInputPort>> input_ports_;
  std::vector<std::unique_ptr<VXOutputPort>> output_ports_;
  // Read without a lock by media threads (pollers, pushers).
  std::atomic<int32_t> state_{kVXStateNull};
  VXMessageManager* message_manager_ = nullptr;
};

// Media kind of a pipeline type: 1 audio (0..5), 2 video (6..9), else 0.
uint32_t VXMediaKindOfPipelineType(int32_t pipeline_type);

}  // namespace vexa
