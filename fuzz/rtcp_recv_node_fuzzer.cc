// Received RTCP datagrams through the RTCP receive node: routing, handlers
// and record updates never crash, and the count of packets not handled never
// exceeds the number of packets the datagram can hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/core/vx_message_manager.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_recv_node.h"
#include "webrtc/rtc_base/logging.h"

namespace {

struct RecvNodeFuzzWorld {
  RecvNodeFuzzWorld() {
    rtc::LogMessage::LogToDebug(rtc::LS_NONE);
    const struct {
      int32_t id;
      bool send;
      int32_t media;
      uint32_t ssrc;
      uint32_t media_ssrc;
    } tracks[] = {{1, true, 2, 0x100, 0x100}, {2, true, 1, 0x200, 0x200},
                  {3, false, 2, 0x300, 0x3000}, {4, false, 1, 0x400, 0x4000}};
    for (const auto& t : tracks) {
      context.add_track_info(t.id, 2);
      context.add_pipeline_info(t.id, t.send, 2);
      if (t.send && t.media == 2) context.add_video_send_stream(t.id, 2, 2);
      if (t.send && t.media == 1) context.add_audio_send_stream(t.id);
      if (!t.send && t.media == 2) context.add_video_recv_stream(t.id, true);
      if (!t.send && t.media == 1) context.add_audio_recv_stream(t.id);
      vexa::VXTrackStreamInfo* info = context.find_track_info(t.id);
      info->is_send = t.send ? 1 : 0;
      info->media_type = t.media;
      info->ssrcs = {t.ssrc, t.ssrc + 1};
      info->media_ssrc = t.media_ssrc;
    }
    pipeline = std::make_unique<vexa::VXPipeline>(&factories, &context, "net", &manager, nullptr);
    auto owned = std::make_unique<vexa::VXNetRtcpRecvNode>(nullptr, nullptr);
    node = owned.get();
    pipeline->add_node(std::move(owned));
    node->set_nack_callback([](uint32_t, uint32_t, const std::vector<uint16_t>&) {});
    node->set_remb_callback([](uint32_t, uint32_t, int64_t) {});
    node->set_loss_callback([](uint8_t, uint8_t, uint8_t, int64_t, uint32_t) {});
    node->set_report_block_callback([](std::list<vexa::VXNetReportBlock>&&, int64_t, int64_t, uint32_t) {});
    node->set_transport_feedback_callback([](const std::vector<uint8_t>&, int64_t) {});
    node->set_receive_time_info_callback([](uint32_t, const vexa::VXNetReceiveTimeInfo&) {});
    node->set_qos_feedback_callback([](const vexa::VXNetQoSFeedbackInfo&, int64_t) {});
    for (uint32_t id = 1; id <= 4; ++id) node->link_sub_pipeline(id);
  }

  vexa::VXGlobalContext context;
  vexa::VXMessageManager manager;
  vexa::VXNodeFactoryMap factories;
  std::unique_ptr<vexa::VXPipeline> pipeline;
  vexa::VXNetRtcpRecvNode* node = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RecvNodeFuzzWorld* world = new RecvNodeFuzzWorld();
  vexa::VXBuffer buffer(6);
  for (int32_t id = 1; id <= 4; ++id) buffer.rtcp_meta()->stream_ids.insert(id);
  auto memory = std::make_unique<vexa::VXByteMemory>(size);
  if (size != 0) memory->append(data, size);
  buffer.attach_memory(std::move(memory));
  const int32_t result = world->node->handle_rtcp_packet(buffer);
  if (result < -1 || static_cast<size_t>(result > 0 ? result : 0) * 4 > size) __builtin_trap();
  return 0;
}
