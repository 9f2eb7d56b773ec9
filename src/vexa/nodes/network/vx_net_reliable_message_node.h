#pragma once

// Connects engine messages inside the pipelines with the reliable message
// channels of the peer connections: multi-slice and change-codec messages of
// the video nodes go out to the observer of their sub-pipeline; messages that
// arrive become engine messages again. Its tables live on a worker thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/vexa/core/vx_node.h"
#include "src/vexa/core/vx_node_factory.h"
#include "src/vexa/core/vx_reliable_message.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"
#include "src/vexa/nodes/network/rtp_transport/network_transport/vx_reliable_message_observer.h"

namespace rtc {
class Thread;
}

namespace vexa {

class VXGlobalContext;

inline constexpr int32_t kVXMsgMultiSliceSupportRecv = 3013;
inline constexpr int32_t kVXMsgVideoChangeCodecRecv = 3016;
inline constexpr int32_t kVXMsgNetworkRouteChanged = 1016;
// Key 8 = 2, key 1013 the new subvideo bitmask, key 3 the sub-pipeline id.
inline constexpr int32_t kVXMsgOnDemandBitmaskChanged = 1014;

class VXNetReliableMessageNode : public VXNode, public VXNetReliableMessageService {
 public:
  // `worker` null: the creating thread's rtc::Thread, or inline work when the
  // creating thread has none.
  explicit VXNetReliableMessageNode(rtc::Thread* worker);
  ~VXNetReliableMessageNode() override;

  // Service of the network transport pipeline.
  void link_reliable_message_observer(std::shared_ptr<VXReliableMessageObserver> observer,
                                      uint32_t pipeline_id) override;
  void unlink_reliable_message_observer(uint32_t pipeline_id) override;
  bool link_observer(std::shared_ptr<VXReliableMessageObserver> observer, uint32_t id);
  bool unlink_observer(uint32_t id);

  bool handle_message(const VXMessage& message) override;
  int32_t on_state_change(int32_t from, int32_t to) override;

  bool send_reliable_message(const ReliableMessageBase* message, uint32_t id);
  void on_reliable_msg(const std::string& type_name, const std::string& data);
  void register_message_type(int kind, const std::string& type_name, int engine_type);

  // The peer-to-peer flag of a node whose pipeline has no global context;
  // with one, the context's flag holds.
  void set_peer_to_peer(bool on);

 private:
  template <class Fn>
  void RunOnWorker(Fn&& fn);
  template <class Fn>
  void PostToWorker(Fn&& fn);
  std::string TypeName(int kind) const;
  bool PeerToPeerLocked() const;
  VXGlobalContext* Context() const;
  // An on-demand report: the video-send stream it names takes its bitmask
  // and figures.
  void OnDemandReport(const VXOnDemandBitmaskReliableMessage& report);
  int KindOf(const std::string& type_name) const;
  int EngineType(int kind) const;

  rtc::Thread* worker_;
  // Cleared on the worker when the node goes; posted work checks it there.
  std::shared_ptr<bool> alive_;
  std::map<uint32_t, std::shared_ptr<VXReliableMessageObserver>> observers_;
  // Worker only: the track stream id of every linked sub-pipeline.
  std::map<uint32_t, std::string> stream_ids_;
  std::mutex pending_lock_;
  std::map<int, std::pair<uint32_t, VXMultiSliceReliableMessage>> pending_;
  bool peer_to_peer_ = false;  // guarded by pending_lock_
  std::map<int, std::string> type_names_;
  std::map<std::string, int> type_kinds_;
  std::map<int, int> engine_types_;
};

class VXNetReliableMessageNodeFactory : public VXNodeFactory {
 public:
  // Reads a VXNetReliableMessageNodeConfig (its worker thread).
  std::unique_ptr<VXNode> create(VXNodeConfig* config) override;
};

}  // namespace vexa
