#include "src/vexa/nodes/network/vx_net_transport_node.h"

#include <utility>
#include <vector>

#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {

namespace {

constexpr int32_t kTransportPacketTypeFec = 1;
constexpr int32_t kTransportPacketTypeMedia = 4;
constexpr int32_t kTransportSendFlags = 1;

int32_t TransportPortKind(const VXPortProperties& properties) {
  auto it = properties.find(kVXPortTransportKind);
  return it == properties.end() ? -1 : it->second.int_or(-1);
}

uint32_t TransportPortPipelineId(const VXPortProperties& properties) {
  auto it = properties.find(kVXPortPipelineId);
  return it == properties.end() ? 0 : it->second.as_u32();
}

}  // namespace

template <class Fn>
auto VXNetTransportNode::RunOnNetwork(Fn&& fn) -> decltype(fn()) {
  using Result = decltype(fn());
  if (network_thread_ == nullptr || network_thread_->IsCurrent()) return fn();
  return network_thread_->Invoke<Result>(RTC_FROM_HERE, std::forward<Fn>(fn));
}

VXNetTransportNode::VXNetTransportNode(const VXNetTransportNodeConfig& config)
    : network_thread_(config.transport_thread),
      clock_(config.clock ? config.clock : std::make_shared<VXSystemClock>()),
      send_buffer_(0, kSendBufferCapacity) {}

VXNetTransportNode::~VXNetTransportNode() {
  if (network_thread_ != nullptr) network_thread_->Clear(this);
  RunOnNetwork([this] {
    while (!adapters_.empty()) {
      const uint32_t id = adapters_.begin()->first;
      UnlinkOnNetwork(id);
      auto port = receive_ports_.find(id);
      if (port != receive_ports_.end()) {
        VXNode::remove_output_port(port->second);
        receive_ports_.erase(port);
      }
    }
  });
  send_over_ = nullptr;
  receive_ports_.clear();
  tracks_.clear();
  adapters_.clear();
}

VXInputPort* VXNetTransportNode::request_new_input_port(const VXPortProperties& properties) {
  const int32_t kind = TransportPortKind(properties);
  if (kind == kVXTransportRtcpIn) {
    rtcp_sender_port_ = VXNode::request_new_input_port(properties);
    return rtcp_sender_port_;
  }
  if (kind == kVXTransportPacedIn) {
    rtp_sender_port_ = VXNode::request_new_input_port(properties);
    return rtp_sender_port_;
  }
  return nullptr;
}

void VXNetTransportNode::remove_input_port(VXInputPort* port) {
  if (port != nullptr && port == rtcp_sender_port_) {
    VXNode::remove_input_port(port);
    rtcp_sender_port_ = nullptr;
  } else if (port != nullptr && port == rtp_sender_port_) {
    VXNode::remove_input_port(port);
    rtp_sender_port_ = nullptr;
  } else {
    RTC_LOG(LS_WARNING) << "put unknow input port to release";
  }
}

VXOutputPort* VXNetTransportNode::request_new_output_port(const VXPortProperties& properties) {
  const int32_t kind = TransportPortKind(properties);
  if (kind == kVXTransportRtcpOut) {
    rtcp_receive_port_ = VXNode::request_new_output_port(properties);
    return rtcp_receive_port_;
  }
  if (kind != kVXTransportStreamOut) return nullptr;
  const uint32_t id = TransportPortPipelineId(properties);
  return RunOnNetwork([this, id, &properties]() -> VXOutputPort* {
    auto it = receive_ports_.find(id);
    if (it == receive_ports_.end()) {
      VXOutputPort* port = VXNode::request_new_output_port(properties);
      receive_ports_[id] = port;
      return port;
    }
    if (adapters_.count(id) != 0) it->second = VXNode::request_new_output_port(properties);
    return it->second;
  });
}

void VXNetTransportNode::remove_output_port(VXOutputPort* port) {
  if (port != nullptr && port == rtcp_receive_port_) {
    VXNode::remove_output_port(port);
    rtcp_receive_port_ = nullptr;
  }
}

void VXNetTransportNode::release_output_port_by_pipeline_id(uint32_t id) {
  RunOnNetwork([this, id] {
    auto it = receive_ports_.find(id);
    if (it == receive_ports_.end()) return;
    VXNode::remove_output_port(it->second);
    receive_ports_.erase(it);
  });
}

int32_t VXNetTransportNode::on_state_change(int32_t from, int32_t to) {
  (void)from;
  if (to != kVXStatePlaying) return 0;
  return RunOnNetwork([this]() -> int32_t {
    int32_t result = 0;
    const char* prefix = "<VXNetTransportNode::onPlaying> : ";
    if (rtcp_sender_port_ == nullptr) {
      RTC_LOG(LS_ERROR) << prefix << "no set port for rtcp sender ";
      result = 1;
    }
    if (rtp_sender_port_ == nullptr) {
      RTC_LOG(LS_ERROR) << prefix << "no set port for rtp sender ";
      result = 1;
    }
    if (rtcp_receive_port_ == nullptr) {
      RTC_LOG(LS_ERROR) << prefix << "no set port for rtcp receive ";
      result = 1;
    }
    if (!send_over_) {
      RTC_LOG(LS_ERROR) << prefix << "no set send over callback";
      result = 1;
    }
    return result;
  });
}

int32_t VXNetTransportNode::on_push_buffer(VXInputPort* port, std::unique_ptr<VXBuffer> buffer) {
  (void)port;
  if (state() != kVXStatePlaying || network_thread_ == nullptr) return kVXFlowNotLinked;
  network_thread_->Post(RTC_FROM_HERE, this, 0, new VXBufferInWebrtcMessage(std::move(buffer)));
  return 0;
}

void VXNetTransportNode::set_send_over_callback(SendOverCallback callback) {
  RunOnNetwork([this, &callback] { send_over_ = std::move(callback); });
}

VXTrackStreamInfo* VXNetTransportNode::FindTrack(uint32_t pipeline_id) const {
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  return context ? context->find_track_info(static_cast<int32_t>(pipeline_id)) : nullptr;
}

std::shared_ptr<VXNetRtpTransportAdapter> VXNetTransportNode::AdapterFor(
    VXNetRtpTransportInternal* transport) {
  for (const auto& [id, adapter] : adapters_) {
    if (adapter->transport() == transport) return adapter;
  }
  auto adapter = std::make_shared<VXNetRtpTransportAdapter>(transport, network_thread_);
  adapter->set_sent_callback([this](const rtc::SentPacket& sent) { OnSentPacket(sent); });
  adapter->set_rtcp_callback([this](rtc::CopyOnWriteBuffer* packet, int64_t time,
                                    std::shared_ptr<const VXPipelineIdSet> ids) {
    OnRtcpArrival(packet, time, ids);
  });
  adapter->set_rtcp_protection_failure_callback(
      [this](int32_t count) { OnProtectionFailures(true, count); });
  adapter->set_rtp_protection_failure_callback(
      [this](int32_t count) { OnProtectionFailures(false, count); });
  return adapter;
}

bool VXNetTransportNode::LinkSteps(const std::shared_ptr<VXNetRtpTransportAdapter>& adapter,
                                   uint32_t pipeline_id, VXTrackStreamInfo* track) {
  RTC_LOG(LS_INFO) << "link pipeline " << pipeline_id;
  if (adapters_.count(pipeline_id) != 0) {
    RTC_LOG(LS_ERROR) << "duplicate sub pipeline id " << pipeline_id;
    return false;
  }
  adapters_[pipeline_id] = adapter;
  if (track == nullptr) return false;
  tracks_.emplace(pipeline_id, track);
  adapter->add_pipeline(pipeline_id);
  if (track->is_send) return true;
  auto sink = std::make_unique<VXNetRtpPacketSink>(
      [this, pipeline_id](std::unique_ptr<VXNetRtpPacketReceived> packet) {
        OnRtpArrival(pipeline_id, std::move(packet));
      },
      [this, pipeline_id] { return SinkReady(pipeline_id); });
  return adapter->register_sink(CriteriaOf(pipeline_id), std::move(sink), pipeline_id);
}

bool VXNetTransportNode::link_rtp_transport(VXRtpTransportInterface* transport,
                                            uint32_t pipeline_id) {
  auto* internal = dynamic_cast<VXNetRtpTransportInternal*>(transport);
  VXTrackStreamInfo* track = FindTrack(pipeline_id);
  return RunOnNetwork([this, internal, pipeline_id, track] {
    if (internal != nullptr && track != nullptr && !track->media_ssrcs.empty()) {
      internal->register_pipeline(static_cast<uint32_t>(track->media_ssrcs.front()));
    }
    return LinkSteps(AdapterFor(internal), pipeline_id, track);
  });
}

bool VXNetTransportNode::update_rtp_transport(VXRtpTransportInterface* transport,
                                              uint32_t pipeline_id) {
  RTC_LOG(LS_INFO) << "update rtp transport " << pipeline_id;
  auto* internal = dynamic_cast<VXNetRtpTransportInternal*>(transport);
  VXTrackStreamInfo* track = FindTrack(pipeline_id);
  return RunOnNetwork([this, internal, pipeline_id, track] {
    std::shared_ptr<VXNetRtpTransportAdapter> adapter = AdapterFor(internal);
    auto it = adapters_.find(pipeline_id);
    if (it != adapters_.end() && it->second == adapter) return true;
    UnlinkOnNetwork(pipeline_id);
    if (internal != nullptr && track != nullptr && !track->media_ssrcs.empty()) {
      internal->register_pipeline(static_cast<uint32_t>(track->media_ssrcs.front()));
    }
    return LinkSteps(adapter, pipeline_id, track);
  });
}

bool VXNetTransportNode::unlink_rtp_transport(uint32_t pipeline_id) {
  return RunOnNetwork([this, pipeline_id] { return UnlinkOnNetwork(pipeline_id); });
}

bool VXNetTransportNode::UnlinkOnNetwork(uint32_t pipeline_id) {
  RTC_LOG(LS_INFO) << "Unlink rtp transport for pipeline " << pipeline_id;
  auto it = adapters_.find(pipeline_id);
  if (it == adapters_.end()) return false;
  std::shared_ptr<VXNetRtpTransportAdapter> adapter = it->second;
  auto track = tracks_.find(pipeline_id);
  if (track != tracks_.end() && track->second != nullptr && !track->second->is_send) {
    adapter->unregister_sink(pipeline_id);
  }
  adapter->remove_pipeline(pipeline_id);
  adapters_.erase(it);
  RTC_LOG(LS_INFO) << "remove successed " << pipeline_id;
  tracks_.erase(pipeline_id);
  return true;
}

RtpDemuxerCriteria VXNetTransportNode::CriteriaOf(uint32_t pipeline_id) const {
  RtpDemuxerCriteria criteria;
  auto it = tracks_.find(pipeline_id);
  if (it == tracks_.end() || it->second == nullptr) {
    RTC_LOG(LS_ERROR) << "no find pipeline id in global ctx " << pipeline_id;
    return criteria;
  }
  const VXTrackStreamInfo& track = *it->second;
  criteria.mid = track.mid;
  criteria.rsid = track.rid;
  criteria.ssrcs.insert(track.media_ssrc);
  criteria.ssrcs.insert(track.fec_ssrcs.begin(), track.fec_ssrcs.end());
  criteria.ssrcs.insert(track.further_ssrcs.begin(), track.further_ssrcs.end());
  criteria.payload_types.insert(track.payload_types.begin(), track.payload_types.end());
  criteria.payload_types.insert(track.further_payload_types.begin(),
                                track.further_payload_types.end());
  return criteria;
}

void VXNetTransportNode::OnMessage(rtc::Message* message) {
  auto* data = static_cast<VXBufferInWebrtcMessage*>(message->pdata);
  message->pdata = nullptr;
  std::unique_ptr<VXBuffer> buffer = data ? data->take() : nullptr;
  delete data;
  if (buffer != nullptr) SendBuffer(std::move(buffer));
}

void VXNetTransportNode::SendBuffer(std::unique_ptr<VXBuffer> buffer) {
  if (buffer->type() == kVXBufferRtp && buffer->rtp_meta() != nullptr) {
    rtc::PacketOptions options;
    const VXRtpMeta& meta = *buffer->rtp_meta();
    options.packet_id = meta.packet_id;
    const uint32_t pipeline_id = meta.pipeline_id;
    const int32_t packet_type = meta.packet_type;
    VXNetRtpPacket packet(std::move(buffer));
    if (packet.dropped()) return;
    size_t length = packet.header_size();
    if (packet.PayloadMemory() != nullptr) length += packet.payload_size();
    if (packet.PaddingMemory() != nullptr) length += packet.padding_size();
    send_buffer_.SetSize(0);
    send_buffer_.EnsureCapacity(length);
    send_buffer_.SetSize(length);
    if (length != 0 && packet.CopyTo(send_buffer_.MutableData(), length) != length) return;
    auto track = tracks_.find(pipeline_id);
    if (track != tracks_.end() && track->second != nullptr &&
        packet_type == kTransportPacketTypeMedia) {
      const VXTrackStreamInfo& record = *track->second;
      if (record.media_type == 1) options.media_kind = record.screen ? 2 : 0;
      if (record.media_type == 2) options.media_kind = record.screen ? 3 : 1;
    }
    SendOnPipeline(pipeline_id, false, options);
    return;
  }
  if (buffer->type() == kVXBufferRtcp && buffer->rtcp_meta() != nullptr) {
    const VXRtcpMeta& meta = *buffer->rtcp_meta();
    const VXByteMemory* bytes =
        buffer->memory_at(0) ? buffer->memory_at(0)->byte_memory() : nullptr;
    if (bytes == nullptr || bytes->data() == nullptr || meta.stream_ids.empty()) return;
    const uint32_t pipeline_id = static_cast<uint32_t>(*meta.stream_ids.begin());
    send_buffer_.SetData(bytes->data(), bytes->size());
    SendOnPipeline(pipeline_id, true, rtc::PacketOptions());
  }
}

void VXNetTransportNode::SendOnPipeline(uint32_t pipeline_id, bool rtcp,
                                        const rtc::PacketOptions& options) {
  auto it = adapters_.find(pipeline_id);
  if (it == adapters_.end()) {
    RTC_LOG(LS_WARNING) << "pipeline " << pipeline_id << " send data before set rtp transport";
    return;
  }
  VXNetRtpTransportAdapter& adapter = *it->second;
  if (adapter.transport() == nullptr || !adapter.transport()->IsWritable(false)) return;
  if (rtcp) {
    adapter.send_rtcp(&send_buffer_, options, kTransportSendFlags);
  } else {
    adapter.send_rtp(&send_buffer_, options, kTransportSendFlags);
  }
}

bool VXNetTransportNode::SinkReady(uint32_t pipeline_id) {
  auto it = receive_ports_.find(pipeline_id);
  return it != receive_ports_.end() && it->second != nullptr && it->second->active();
}

void VXNetTransportNode::OnRtpArrival(uint32_t pipeline_id,
                                      std::unique_ptr<VXNetRtpPacketReceived> packet) {
  const int32_t current = state();
  if (current != kVXStatePlaying && current != kVXStatePaused) {
    RTC_LOG(LS_WARNING) << "get rtp when VXState is not playing or paused";
    return;
  }
  if (packet == nullptr || packet->dropped() || packet->size() == 0) {
    RTC_LOG(LS_WARNING) << "get rtp packet empty, drop it";
    return;
  }
  packet->meta()->arrival_time_ms = clock_->now() / 1000000;
  auto port = receive_ports_.find(pipeline_id);
  if (port == receive_ports_.end() || port->second == nullptr) {
    RTC_LOG(LS_WARNING) << "receive for pipeline id " << pipeline_id << " before port set";
    return;
  }
  auto track = tracks_.find(pipeline_id);
  if (track == tracks_.end() || track->second == nullptr) {
    RTC_LOG(LS_WARNING) << "receive packet for pipeline " << pipeline_id
                        << " when pipline removed";
    return;
  }
  const VXTrackStreamInfo& record = *track->second;
  const uint32_t ssrc = packet->Ssrc();
  bool fec = false;
  for (uint32_t fec_ssrc : record.fec_ssrcs) fec = fec || fec_ssrc == ssrc;
  std::unique_ptr<VXBuffer> buffer = packet->Release();
  VXRtpMeta* meta = buffer->rtp_meta();
  meta->packet_type = fec ? kTransportPacketTypeFec : kTransportPacketTypeMedia;
  meta->extension_map = record.rtp_extensions;
  meta->media_type = record.media_type;
  meta->pipeline_id = pipeline_id;
  port->second->push_buffer(std::move(buffer));
}

void VXNetTransportNode::OnRtcpArrival(rtc::CopyOnWriteBuffer* packet, int64_t arrival_time,
                                       const std::shared_ptr<const VXPipelineIdSet>& ids) {
  if (state() != kVXStatePlaying) {
    RTC_LOG(LS_WARNING) << "get rtcp packet before playing, drop it";
    return;
  }
  const size_t size = packet ? packet->size() : 0;
  auto memory = std::make_unique<VXByteMemory>(size + 2);
  if (memory->data() == nullptr) {
    VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
    if (context != nullptr) context->packet_build_failures.fetch_add(1);
    return;
  }
  if (size != 0) memory->append(packet->data(), size);
  auto buffer = std::make_unique<VXBuffer>(kVXBufferRtcp);
  buffer->attach_memory(std::move(memory));
  VXRtcpMeta* meta = buffer->rtcp_meta();
  meta->value = arrival_time;
  if (ids != nullptr) {
    for (uint32_t id : *ids) meta->stream_ids.insert(static_cast<int32_t>(id));
  }
  if (rtcp_receive_port_ != nullptr) rtcp_receive_port_->push_buffer(std::move(buffer));
}

void VXNetTransportNode::OnSentPacket(const rtc::SentPacket& sent) {
  if (sent.packet_id <= 0 || !send_over_) return;
  send_over_(true, sent.packet_id, clock_->now() / 1000000);
}

void VXNetTransportNode::OnProtectionFailures(bool rtcp, int32_t count) {
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  if (context == nullptr) return;
  (rtcp ? context->rtcp_unprotect_failures : context->rtp_unprotect_failures).store(count);
}

std::shared_ptr<VXNetRtpTransportAdapter> VXNetTransportNode::adapter_of(uint32_t pipeline_id) {
  return RunOnNetwork([this, pipeline_id] {
    auto it = adapters_.find(pipeline_id);
    return it == adapters_.end() ? nullptr : it->second;
  });
}

VXOutputPort* VXNetTransportNode::receive_port_of(uint32_t pipeline_id) {
  return RunOnNetwork([this, pipeline_id]() -> VXOutputPort* {
    auto it = receive_ports_.find(pipeline_id);
    return it == receive_ports_.end() ? nullptr : it->second;
  });
}

std::unique_ptr<VXNode> VXNetTransportNodeFactory::create(VXNodeConfig* config) {
  auto* transport = dynamic_cast<VXNetTransportNodeConfig*>(config);
  if (transport == nullptr) return nullptr;
  return std::make_unique<VXNetTransportNode>(*transport);
}

}  // namespace vexa
