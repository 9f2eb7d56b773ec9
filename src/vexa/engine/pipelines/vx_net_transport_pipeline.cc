#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"

#include <algorithm>
#include <utility>

#include "src/vexa/base/vx_task_queue.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/pipelines/vx_net_node_services.h"
#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_remote_controller_node.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

VXPortProperties TransportKind(int32_t kind) {
  return {{kVXPortTransportKind, VXMessageValue::from_int(kind)}};
}

template <class Service>
Service* ServiceOf(VXNode* node) {
  return node ? dynamic_cast<Service*>(node) : nullptr;
}

}  // namespace

std::shared_ptr<VXTaskQueue> VXNetTransportPipeline::worker_queue(rtc::Thread* thread) const {
  if (thread == nullptr) return nullptr;
  return std::shared_ptr<VXTaskQueue>(CreateVXTaskQueueOnRtcThread(thread));
}

VXNetTransportPipeline::VXNetTransportPipeline(const VXNodeFactoryMap* factories,
                                               VXGlobalContext* global_context,
                                               const std::string& name, VXMessageManager* manager,
                                               rtc::Thread* transport_thread,
                                               rtc::Thread* network_worker,
                                               rtc::Thread* reliable_message_thread,
                                               std::unique_ptr<VXNetProbeSettings> probe)
    : VXPipeline(factories, global_context, name, manager, nullptr),
      transport_thread_(transport_thread),
      network_worker_(network_worker),
      reliable_message_thread_(reliable_message_thread ? reliable_message_thread
                                                       : rtc::Thread::Current()) {
  set_pipeline_type(kVXPipelineNetTransport);
  if (VXGlobalContext* context = this->global_context()) {
    priority_source_ = [context] {
      return context->settings().network.transport_thread_priority;
    };
  }

  VXNetSenderSideCongestionControllerConfig sscc_config;
  if (probe && probe->uplink) sscc_config.probe_value = probe->uplink_value;
  sscc_config.task_queue = worker_queue(network_worker_);
  sscc_ = create_node("SSCC", "sender_side_congestion_controller", &sscc_config);

  VXNetTransportNodeConfig transport_config;
  transport_config.transport_thread = transport_thread_;
  transport_ = create_node("NTra", "transport", &transport_config);
  if (auto* transport = ServiceOf<VXNetTransportService>(transport_)) {
    VXNode* sscc = sscc_;
    transport->set_send_over_callback([sscc](bool sent, int64_t a, int64_t b) {
      if (auto* cc = ServiceOf<VXNetCongestionFeedbackService>(sscc)) cc->on_send_over(sent, a, b);
    });
  }
  if (sscc_ && transport_) sscc_->link_to({}, transport_, TransportKind(kVXTransportPacedIn), kVXLinkPush);

  VXNetRtcpSendNodeConfig rtcp_send_config;
  rtcp_send_config.task_queue = worker_queue(network_worker_);
  rtcp_send_ = create_node("NRtS", "rtcp_send", &rtcp_send_config);
  if (rtcp_send_ && transport_) {
    rtcp_send_->link_to({}, transport_, TransportKind(kVXTransportRtcpIn), kVXLinkPush);
  }

  VXNetRtcpRecvConfig rtcp_recv_config;
  rtcp_recv_config.task_queue = worker_queue(network_worker_);
  rtcp_recv_ = create_node("NRtR", "rtcp_recv", &rtcp_recv_config);
  if (auto* recv = ServiceOf<VXNetRtcpRecvService>(rtcp_recv_)) {
    VXNode* sscc = sscc_;
    VXNode* rtcp_send = rtcp_send_;
    auto cc = [sscc] { return ServiceOf<VXNetCongestionFeedbackService>(sscc); };
    recv->set_qos_feedback_callback([cc](const VXNetQoSFeedbackInfo& info, int64_t t) {
      if (auto* c = cc()) c->on_qos_feedback(info, t);
    });
    recv->set_nack_callback([cc](uint32_t s, uint32_t m, const std::vector<uint16_t>& seqs) {
      if (auto* c = cc()) c->on_nack(s, m, seqs);
    });
    recv->set_remb_callback([cc](uint32_t a, uint32_t b, int64_t t) {
      if (auto* c = cc()) c->on_rtcp_feedback(a, b, t);
    });
    recv->set_loss_callback([cc](uint8_t a, uint8_t b, uint8_t c3, int64_t t, uint32_t d) {
      if (auto* c = cc()) c->on_packet_loss_feedback(a, b, c3, t, d);
    });
    recv->set_report_block_callback(
        [cc](std::list<VXNetReportBlock>&& blocks, int64_t a, int64_t t, uint32_t b) {
          if (auto* c = cc()) c->on_report_blocks(std::move(blocks), a, t, b);
        });
    recv->set_transport_feedback_callback([cc](const std::vector<uint8_t>& packet, int64_t t) {
      if (auto* c = cc()) c->on_transport_feedback(packet, t);
    });
    recv->set_receive_time_info_callback([rtcp_send](uint32_t ssrc, const VXNetReceiveTimeInfo& i) {
      if (auto* s = ServiceOf<VXNetRtcpSendService>(rtcp_send)) s->on_receive_time_info(ssrc, i);
    });
  }
  if (transport_ && rtcp_recv_) {
    transport_->link_to(TransportKind(kVXTransportRtcpOut), rtcp_recv_, {}, kVXLinkPush);
  }

  VXNetReliableMessageNodeConfig reliable_config;
  reliable_config.thread = reliable_message_thread_;
  reliable_ = create_node("NRM", "reliable_message", &reliable_config);

  set_pipeline(this);

  post_packet_thread_ = rtc::Thread::CreateWithSocketServer();
  post_packet_thread_->SetName("VXNetPostPacket", nullptr);
  post_packet_thread_->Start();
}

VXNetTransportPipeline::~VXNetTransportPipeline() {
  for (auto it = stream_nodes_.begin(); it != stream_nodes_.end();) {
    remove_node(it->second);
    it = stream_nodes_.erase(it);
  }
  sscc_ = rtcp_send_ = transport_ = rtcp_recv_ = reliable_ = nullptr;
  post_packet_thread_.reset();
}

VXNode* VXNetTransportPipeline::stream_node(uint32_t pipeline_id) const {
  auto it = stream_nodes_.find(pipeline_id);
  return it == stream_nodes_.end() ? nullptr : it->second;
}

void VXNetTransportPipeline::link_sub_pipeline(
    uint32_t pipeline_id, VXRtpTransportInterface* transport,
    const std::shared_ptr<VXReliableMessageObserver>& observer) {
  if (auto* recv = ServiceOf<VXNetRtcpRecvService>(rtcp_recv_)) recv->link_pipeline(pipeline_id);
  if (auto* t = ServiceOf<VXNetTransportService>(transport_)) {
    t->link_rtp_transport(transport, pipeline_id);
  }
  if (auto* r = ServiceOf<VXNetReliableMessageService>(reliable_)) {
    r->link_reliable_message_observer(observer, pipeline_id);
  }
  if (auto* send = ServiceOf<VXNetRtcpSendService>(rtcp_send_)) send->link_pipeline(pipeline_id);
}

VXInputPort* VXNetTransportPipeline::request_audio_send_port(
    const VXAudioSendPipelineConfig& config) {
  const VXPortProperties properties{
      {kVXPortPipelineId, VXMessageValue::from_u32(config.pipeline_id)},
      {kVXPortSendRanking, VXMessageValue::from_bool(config.ranking_flag)}};
  link_sub_pipeline(config.pipeline_id, config.rtp_transport, config.reliable_message_observer);
  if (sscc_ == nullptr) return nullptr;
  VXInputPort* port = sscc_->request_new_input_port(properties);
  if (port != nullptr) port->set_link_mode(kVXLinkPush);
  return port;
}

std::vector<VXInputPort*> VXNetTransportPipeline::request_video_send_ports(
    const VXVideoEncodePipelineConfig& config) {
  std::vector<VXInputPort*> ports;
  for (int32_t i = 0; sscc_ != nullptr && i < config.layer_count; ++i) {
    const VXPortProperties properties{
        {kVXPortPipelineId, VXMessageValue::from_u32(config.pipeline_id)},
        {kVXPortLayer, VXMessageValue::from_u32(static_cast<uint32_t>(i))},
        {kVXPortSendRanking, VXMessageValue::from_bool(config.ranking_flag)}};
    VXInputPort* port = sscc_->request_new_input_port(properties);
    if (port != nullptr) port->set_link_mode(kVXLinkPush);
    ports.push_back(port);
  }
  link_sub_pipeline(config.pipeline_id, config.rtp_transport, config.reliable_message_observer);
  return ports;
}

VXOutputPort* VXNetTransportPipeline::create_remote_congestion_controller(
    const VXStreamPipelineConfig& config) {
  if (config.pipeline_type != kVXPipelineAudioReceive &&
      config.pipeline_type != kVXPipelineVideoDecode) {
    return nullptr;
  }
  VXNetRemoteConestionControllerCfg node_config;
  node_config.rtp_transport = config.rtp_transport;
  node_config.pipeline_id = config.pipeline_id;
  node_config.task_queue = worker_queue(post_packet_thread_.get());
  VXNode* node = create_node(make_node_name("NRCC", config.pipeline_id),
                             "remote_congestion_controller", &node_config);
  VXOutputPort* out = nullptr;
  if (node != nullptr) {
    stream_nodes_[config.pipeline_id] = node;
    node->set_state(kVXStateReady);
    node->set_state(kVXStatePlaying);
    VXPortProperties source{{kVXPortPipelineId, VXMessageValue::from_u32(config.pipeline_id)},
                            {kVXPortTransportKind, VXMessageValue::from_int(kVXTransportStreamOut)}};
    if (transport_) transport_->link_to(source, node, {}, kVXLinkPush);
    out = node->request_new_output_port(source);
    out->set_link_mode(kVXLinkPush);
    if (VXOutputPort* first = node->first_output_port()) first->set_active(false);
  }
  link_sub_pipeline(config.pipeline_id, config.rtp_transport, config.reliable_message_observer);
  return out;
}

bool VXNetTransportPipeline::link_pipeline(VXPipeline* other) {
  if (other == nullptr) return false;
  const int32_t type = other->pipeline_type();
  if (type != kVXPipelineAudioReceive && type != kVXPipelineVideoDecode) return false;
  const auto* config = dynamic_cast<const VXStreamPipelineConfig*>(other->pipeline_config());
  VXStreamPipelineConfig fallback;
  if (config == nullptr) {
    fallback.pipeline_id = other->pipeline_id();
    fallback.pipeline_type = type;
    config = &fallback;
  }
  VXOutputPort* out = create_remote_congestion_controller(*config);
  VXInputPort* in = other->request_transport_input_port(other->pipeline_id());
  if (out != nullptr && in != nullptr) VXNode::connect_ports(out, in);
  return true;
}

void VXNetTransportPipeline::unlink_common(uint32_t pipeline_id) {
  if (auto* send = ServiceOf<VXNetRtcpSendService>(rtcp_send_)) {
    send->unlink_pipeline(pipeline_id, true);
  }
  if (auto* t = ServiceOf<VXNetTransportService>(transport_)) t->unlink_rtp_transport(pipeline_id);
  if (auto* r = ServiceOf<VXNetReliableMessageService>(reliable_)) {
    r->unlink_reliable_message_observer(pipeline_id);
  }
  if (auto* recv = ServiceOf<VXNetRtcpRecvService>(rtcp_recv_)) recv->unlink_pipeline(pipeline_id);
}

void VXNetTransportPipeline::unlink_receive_steps(uint32_t pipeline_id, bool from_unlink_pipeline,
                                                  VXPipeline* other) {
  VXNode* node = stream_node(pipeline_id);
  if (from_unlink_pipeline && node != nullptr) {
    if (VXOutputPort* first = node->first_output_port()) first->set_active(false);
  }
  if (node != nullptr) node->set_state(kVXStateNull);
  unlink_common(pipeline_id);
  if (transport_) transport_->release_output_port_by_pipeline_id(pipeline_id);
  if (node != nullptr) {
    remove_node(node);
    stream_nodes_.erase(pipeline_id);
  }
  if (from_unlink_pipeline && other != nullptr) other->release_input_port_by_pipeline_id(pipeline_id);
}

void VXNetTransportPipeline::unlink_pipeline(VXPipeline* other) {
  if (other == nullptr) return;
  const int32_t type = other->pipeline_type();
  if (type != kVXPipelineAudioReceive && type != kVXPipelineVideoDecode) return;
  unlink_receive_steps(other->pipeline_id(), true, other);
}

void VXNetTransportPipeline::unlink_receive_pipeline(uint32_t pipeline_id) {
  unlink_receive_steps(pipeline_id, false, nullptr);
}

void VXNetTransportPipeline::unlink_send_pipeline(uint32_t pipeline_id, bool video) {
  if (!video && sscc_) sscc_->release_input_port_by_pipeline_id(pipeline_id);
  unlink_common(pipeline_id);
  // One port per layer carries the pipeline id: release them all.
  if (video && sscc_) sscc_->release_input_ports_of_pipeline(pipeline_id);
}

int32_t VXNetTransportPipeline::set_receive_port_state(uint32_t pipeline_id, int32_t state) {
  VXNode* node = stream_node(pipeline_id);
  if (node == nullptr) return 1;
  if (VXOutputPort* first = node->first_output_port()) first->set_active(state == kVXStatePlaying);
  return 0;
}

void VXNetTransportPipeline::update_rtp_transport(uint32_t id, VXRtpTransportInterface* transport) {
  auto* t = ServiceOf<VXNetTransportService>(transport_);
  if (t == nullptr || !t->update_rtp_transport(transport, id)) {
    RTC_LOG(LS_ERROR) << "fatal error, update rtp transport in transport_node_ failed.";
  }
  if (auto* remote = dynamic_cast<VXNetRemoteCongestionControllerNode*>(stream_node(id))) {
    remote->update_rtp_transport(transport);
  }
}

void VXNetTransportPipeline::update_send_side_params() {
  const int32_t priority = priority_source_ ? priority_source_() : -100;
  if (priority == applied_priority_) return;
  rtc::Thread* thread = post_packet_thread_.get();
  thread->Invoke<void>(RTC_FROM_HERE, [thread, priority] { thread->SetPriority(priority); });
  applied_priority_ = priority;
}

}  // namespace vexa
