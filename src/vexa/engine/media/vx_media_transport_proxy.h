#pragma once

// The media engine's link between tracks and the application's media
// transport, and the watch over each track's RTP transport.
//
// VXMediaTransportInternalProxy: one per track, owned by the track's
// configuration. Inbound encoded audio goes to the external-stream input node
// registered with it ("AESI"); outbound frames and values go to the
// application's media-transport handler with the track's stream id.
//
// VXMediaTransport: the engine's entry for frames the application pushes; it
// finds the proxy of the stream's audio-send track. Proxies register and
// unregister on the engine's worker thread; pushes come from any thread and
// are handed over on the caller's thread under the registry's lock.
//
// VXRtpTransportObserver: follows the writability of a track's RTP transport
// (signals on the network thread) and moves the track between kPlaying and
// kPaused on the worker thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/vexa/nodes/media_transport/vx_media_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_transport_internal.h"

namespace rtc {
class Thread;
struct NetworkRoute;
}  // namespace rtc

namespace vexa {

class VXMediaTransportHandler;

class VXMediaTransportInternalProxy : public VXMediaTransportProxy, public VXDecodedAudioProxy {
 public:
  // `handler` may be null: outbound frames are then dropped.
  VXMediaTransportInternalProxy(VXMediaTransportHandler* handler, std::string stream_id,
                                uint32_t track_id, int32_t track_kind);

  // Inbound: 2 without a registered sink.
  int32_t push_audio(std::unique_ptr<VXMediaTransportAudioFrame> frame) {
    return push_audio_frame(std::move(frame));
  }
  // Outbound, to the handler with the stream id.
  void on_audio_frame(std::unique_ptr<VXMediaTransportAudioFrame> frame) override;  // pulled
  void on_played_audio(std::unique_ptr<VXMediaTransportAudioFrame> frame);
  void on_encoded_video(std::unique_ptr<VXMediaTransportVideoFrame> frame);
  void on_value(int32_t value);

  const std::string& stream_id() const { return stream_id_; }
  uint32_t track_id() const { return track_id_; }
  int32_t track_kind() const { return track_kind_; }

 private:
  VXMediaTransportHandler* handler_;
  std::string stream_id_;
  uint32_t track_id_;
  int32_t track_kind_;
};

// What the application holds to push encoded audio of a stream.
class VXMediaTransportInterface {
 public:
  virtual int32_t push_frame(const std::string& stream_id,
                             std::unique_ptr<VXMediaTransportAudioFrame> frame) = 0;
  virtual ~VXMediaTransportInterface() = default;
};

class VXMediaTransport : public VXMediaTransportInterface {
 public:
  // The audio-send track's proxy of a stream; a later registration under the
  // same stream id replaces the earlier one.
  void register_audio_send_proxy(VXMediaTransportInternalProxy* proxy);
  void unregister_audio_send_proxy(VXMediaTransportInternalProxy* proxy);

  // 2 when the stream has no audio-send track or its input node has not
  // registered; otherwise what the node answers.
  int32_t push_frame(const std::string& stream_id,
                     std::unique_ptr<VXMediaTransportAudioFrame> frame) override;

 private:
  std::mutex mutex_;
  std::map<std::string, VXMediaTransportInternalProxy*> audio_send_proxies_;
};

class VXRtpTransportObserver : public sigslot::has_slots<> {
 public:
  // Applies a transport state (kPlaying or kPaused) to the track; false when
  // the track no longer exists.
  using ApplyState = std::function<bool(uint32_t track_id, int32_t state)>;
  // Hands a route change (track id, steady microseconds) to the engine.
  using RouteChanged = std::function<void(uint32_t track_id)>;
  using PacketDropped = std::function<void()>;

  // Connects to the transport at once, on the network thread.
  VXRtpTransportObserver(rtc::Thread* network_thread, rtc::Thread* worker_thread,
                         uint32_t track_id, webrtc::RtpTransportInternal* transport,
                         ApplyState apply, RouteChanged route_changed, PacketDropped dropped);
  ~VXRtpTransportObserver() override;

  void connect_rtp_transport();
  void disconnect_rtp_transport();
  void set_rtp_transport(webrtc::RtpTransportInternal* transport);
  // Copies the last transport state to the track.
  void sync_track_state();

  int32_t transport_state() const { return transport_state_; }

 private:
  void on_writable_state(bool writable);
  void on_network_route_changed(std::optional<rtc::NetworkRoute> route);
  void on_unknown_packet_dropped();
  void post_transport_state(bool writable);
  void apply_transport_state(bool writable);

  rtc::Thread* network_thread_;
  rtc::Thread* worker_thread_;
  uint32_t track_id_;
  webrtc::RtpTransportInternal* transport_;
  ApplyState apply_;
  RouteChanged route_changed_;
  PacketDropped dropped_;
  // Network thread only.
  int32_t writable_state_ = 0;
  bool connected_ = false;
  // Worker thread only.
  int32_t transport_state_ = 3;
  // Closures posted to the worker thread run only while it lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vexa
