// The RTCP nodes inside the network transport pipeline, built from the node
// catalogue: sub-pipelines reach both nodes, and a receiver reference time
// that arrives at the receive node comes back out of the send node as a
// DLRR block.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/pipelines/vx_net_transport_pipeline.h"
#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"
#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/compound_reader.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_recv_node.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_send_node.h"
#include "webrtc/rtc_base/thread.h"

namespace vexa {
namespace {

constexpr uint32_t kAudioPipeline = 7;
constexpr uint32_t kAudioSsrc = 0x70;

class WiringCollector : public VXNode {
 public:
  int32_t on_push_buffer(VXInputPort*, std::unique_ptr<VXBuffer> buffer) override {
    auto* memory = dynamic_cast<VXByteMemory*>(buffer->memory_at(0));
    if (memory == nullptr) return kVXFlowOk;
    RtcpCompoundResult r = ReadRtcpCompound(memory->data(), memory->size());
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& block : r.blocks) {
      byes += block.packet_type == 203;
      if (const auto* xr = dynamic_cast<const ExtendedReports*>(block.packet.get())) {
        for (const DlrrItem& item : xr->dlrr().items()) dlrr_ssrcs.push_back(item.ssrc);
      }
    }
    ++datagrams;
    return kVXFlowOk;
  }
  std::mutex mutex;
  int datagrams = 0;
  int byes = 0;
  std::vector<uint32_t> dlrr_ssrcs;
};

TEST(RtcpPipelineWiringTest, ReferenceTimesReturnAsDlrrThroughThePipeline) {
  VXGlobalContext context;
  context.add_track_info(kAudioPipeline, 1);
  context.add_pipeline_info(kAudioPipeline, true, 1);
  context.add_audio_send_stream(kAudioPipeline);
  VXTrackStreamInfo* track = context.find_track_info(kAudioPipeline);
  track->is_send = 1;
  track->media_type = 1;
  track->ssrcs = {kAudioSsrc};
  track->media_ssrc = kAudioSsrc;

  VXNodeFactoryMap factories;
  build_node_factory_map(&factories);
  VXMessageManager manager;
  auto worker = rtc::Thread::Create();
  worker->Start();
  {
    VXNetTransportPipeline net(&factories, &context, "net", &manager, nullptr, worker.get(), nullptr);
    auto* send = dynamic_cast<VXNetRtcpSendNode*>(net.rtcp_send_node());
    auto* recv = dynamic_cast<VXNetRtcpRecvNode*>(net.rtcp_recv_node());
    ASSERT_NE(send, nullptr);
    ASSERT_NE(recv, nullptr);
    auto owned = std::make_unique<WiringCollector>();
    WiringCollector* collector = owned.get();
    net.add_node(std::move(owned));
    send->link_to({}, collector, {}, kVXLinkPush);
    for (VXNode* n : {static_cast<VXNode*>(send), static_cast<VXNode*>(recv),
                      static_cast<VXNode*>(collector)}) {
      n->set_state(kVXStateReady);
      n->set_ports_flag(true);
      n->set_state(kVXStatePlaying);
    }

    VXAudioSendPipelineConfig config;
    config.pipeline_id = kAudioPipeline;
    net.request_audio_send_port(config);  // links the sub-pipeline in both nodes
    EXPECT_EQ(send->sender_count(kAudioPipeline), 1u);

    ExtendedReports xr;
    xr.SetSenderSsrc(0xBEEF);
    xr.SetRrtr(0x0000123456789ABCULL);
    const std::vector<uint8_t> bytes = xr.Build();
    auto buffer = std::make_unique<VXBuffer>(6);
    buffer->rtcp_meta()->stream_ids.insert(kAudioPipeline);
    auto memory = std::make_unique<VXByteMemory>(bytes.size());
    memory->append(bytes.data(), bytes.size());
    buffer->attach_memory(std::move(memory));
    recv->on_push_buffer(nullptr, std::move(buffer));  // as the transport node would

    // The audio sender reports every 1 to 3 s; its next report carries the DLRR.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard<std::mutex> lock(collector->mutex);
      seen = !collector->dlrr_ssrcs.empty();
    }
    {
      std::lock_guard<std::mutex> lock(collector->mutex);
      ASSERT_TRUE(seen) << collector->datagrams << " datagrams without DLRR";
      EXPECT_EQ(collector->dlrr_ssrcs.front(), 0xBEEFu);
    }
    // Releasing the sub-pipeline says goodbye twice, on the releasing thread.
    net.unlink_send_pipeline(kAudioPipeline);
    EXPECT_FALSE(send->is_linked(kAudioPipeline));
    std::lock_guard<std::mutex> lock(collector->mutex);
    EXPECT_EQ(collector->byes, 2);
  }
  worker->Stop();
}

}  // namespace
}  // namespace vexa
