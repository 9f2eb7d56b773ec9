#include "src/vexa/engine/pipelines/vx_node_factory_catalogue.h"

#include <memory>

#include "src/vexa/nodes/media_transport/vx_audio_ext_stream_nodes.h"
#include "src/vexa/nodes/media_transport/vx_video_ext_stream_receive_nodes.h"
#include "src/vexa/nodes/media_transport/vx_video_ext_stream_send_nodes.h"
#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_remote_controller_node.h"
#include "src/vexa/nodes/network/bandwidth_estimation/vx_net_sendside_congestioncontroller_node.h"
#include "src/vexa/nodes/network/encryption/vx_net_encryption_node.h"
#include "src/vexa/nodes/network/packetizer/vx_net_packet_packetizer_node.h"
#include "src/vexa/nodes/network/fec/vx_net_fec_generator_node.h"
#include "src/vexa/nodes/network/fec/vx_net_packet_recovery_node.h"
#include "src/vexa/engine/pipelines/vx_fec_stream_nack_generator.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_recv_node.h"
#include "src/vexa/nodes/network/rtcp_send_recv/vx_net_rtcp_send_node.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_audio_jitter_buffer_node.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_jitter_buffer_node.h"
#include "src/vexa/nodes/network/vx_net_reliable_message_node.h"
#include "src/vexa/nodes/network/vx_net_transport_node.h"

namespace vexa {

void build_node_factory_map(VXNodeFactoryMap* out) {
  if (out == nullptr) return;
  VXNodeFactoryMap map(8);
  map.max_load_factor(1.0f);
  register_factory(&map, "audio_ext_stream_input",
                   std::make_unique<VXAudioExtStreamInputNodeFactory>());
  register_factory(&map, "audio_ext_stream_output",
                   std::make_unique<VXAudioExtStreamOutputNodeFactory>());
  register_factory(&map, "video_enc_stream_output",
                   std::make_unique<VXVideoEncStreamOutputNodeFactory>());
  register_factory(&map, "video_ext_stream_source",
                   std::make_unique<VXVideoExtStreamSourceNodeFactory>());
  register_factory(&map, "video_ext_stream_sink",
                   std::make_unique<VXVideoExtStreamSinkNodeFactory>());
  register_factory(&map, "video_ext_stream_push_sink",
                   std::make_unique<VXVideoExtStreamPushSinkNodeFactory>());
  register_factory(&map, "video_ext_stream_tee",
                   std::make_unique<VXVideoExtStreamTeeNodeFactory>());
  register_factory(&map, "net_encryption", std::make_unique<VXNetEncryptionFactory>());
  register_factory(&map, "net_fec_generator", std::make_unique<VXNetFecGeneratorNodeFactory>());
  register_factory(&map, "packet_recovery",
                   std::make_unique<VXPacketRecoveryNodeFactory>(MakeFecStreamNackGenerator));
  register_factory(&map, "rtcp_send", std::make_unique<VXNetRtcpSendNodeFactory>());
  register_factory(&map, "rtcp_recv", std::make_unique<VXNetRtcpRecvFactory>());
  register_factory(&map, "audio_jitterbuffer",
                   std::make_unique<VXNetAudioJitterBufferNodeFactory>());
  register_factory(&map, "video_jitterbuffer",
                   std::make_unique<VXNetVideoJitterBufferNodeFactory>());
  register_factory(&map, "reliable_message", std::make_unique<VXNetReliableMessageNodeFactory>());
  register_factory(&map, "sender_side_congestion_controller",
                   std::make_unique<VXNetSenderSideCongestionControllerNodeFactory>());
  register_factory(&map, "packet_packetizer",
                   std::make_unique<VXNetPacketPacketizerNodeFactory>());
  register_factory(&map, "transport", std::make_unique<VXNetTransportNodeFactory>());
  register_factory(&map, "remote_congestion_controller",
                   std::make_unique<VXNetRemoteCongestionControllerNodeFactory>());
  for (auto& [name, factory] : map) register_factory(out, name, std::move(factory));
}

}  // namespace vexa
