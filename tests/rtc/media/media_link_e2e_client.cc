// One client of the media-link test: the real video engine joins a room
// through the local test service; on "link" its session multiplexer's peer
// connection applies a local offer, which gives the media sections their
// transport stack over the signaling channel's link, and the client prints
// what the stack holds.
//
//   media_link_e2e_client <http_port> <https_port> <room_id> <user_id>
//
// Commands: "link" prints "link <writable> <dtls state> <has keys> <kind>
// <digest>" (kind: the section's RTP transport, "srtp" when keyed at
// creation with the link's keys, SDES or exported from the link's DTLS,
// "dtls-srtp" when it waits for a handshake of its own, or "plain"; digest:
// SHA-256 of the send key and then the receive key, in hex, never the keys
// themselves) or "link error <text>"; "fails" prints "fails <SRTP unprotect failures>";
// "quit" ends (so does the end of input, and two minutes).
#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "corvane/rtc_room.h"
#include "corvane/rtc_video.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_rtcvideo_engine.h"
#include "rtc/media/pc_session_mux.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/engine/webrtc/pc/vx_peer_connection.h"
#include "src/vexa/webrtc_impl/webrtc/pc/dtls_srtp_transport.h"
#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"
#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"
#include "tests/rtc/room/e2e_client_support.h"
#include "webrtc/api/peer_connection_proxy.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace {

using namespace vedodado;
using testing::EmitClientLine;

class OfferWaiter : public webrtc::CreateSessionDescriptionObserver {
 public:
  void OnSuccess(webrtc::SessionDescriptionInterface* desc) override {
    promise_.set_value(std::unique_ptr<webrtc::SessionDescriptionInterface>(desc));
  }
  void OnFailure(webrtc::RTCError error) override {
    EmitClientLine("link error offer " + std::string(error.message()));
    promise_.set_value(nullptr);
  }
  std::future<std::unique_ptr<webrtc::SessionDescriptionInterface>> Result() {
    return promise_.get_future();
  }

 private:
  std::promise<std::unique_ptr<webrtc::SessionDescriptionInterface>> promise_;
};

class SetWaiter : public webrtc::SetSessionDescriptionObserver {
 public:
  void OnSuccess() override { promise_.set_value(std::string()); }
  void OnFailure(webrtc::RTCError error) override {
    promise_.set_value(std::string(error.message()));
  }
  std::future<std::string> Result() { return promise_.get_future(); }

 private:
  std::promise<std::string> promise_;
};

std::string MediaLinkDigest(const std::vector<uint8_t>& send, const std::vector<uint8_t>& recv) {
  std::vector<uint8_t> both(send);
  both.insert(both.end(), recv.begin(), recv.end());
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(both.data(), both.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// The transport controller of the multiplexer's peer connection; null
// without one.
webrtc::JsepTransportController* MuxController(const std::shared_ptr<EngineContext>& context,
                                              rtc::scoped_refptr<webrtc::PeerConnectionInterface>* pc) {
  RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE, [&] {
    std::shared_ptr<PCSessionMux> mux = GetPCSessionMux(context);
    if (mux && mux->peer_connection()) {
      *pc = rtc::scoped_refptr<webrtc::PeerConnectionInterface>(mux->peer_connection());
    }
  });
  if (!*pc) return nullptr;
  auto* proxy = dynamic_cast<webrtc::PeerConnectionProxy*>(pc->get());
  auto* vx = dynamic_cast<webrtc::VXPeerConnection*>(proxy ? proxy->internal() : pc->get());
  return vx ? vx->TransportController() : nullptr;
}

rtc::Thread* NetworkThreadOf(const std::shared_ptr<EngineContext>& context) {
  return context->GetComponentAs<rtc::Thread>(kComponentNetworkThread).get();
}

void ReportLink(const std::shared_ptr<EngineContext>& context) {
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
  webrtc::JsepTransportController* controller = MuxController(context, &pc);
  if (!controller) {
    EmitClientLine("link error no peer connection");
    return;
  }
  bool has_stack = false;
  NetworkThreadOf(context)->Invoke<void>(
      RTC_FROM_HERE, [&] { has_stack = controller->GetRtpTransport("audio") != nullptr; });
  if (!has_stack) {
    rtc::scoped_refptr<OfferWaiter> offer(new rtc::RefCountedObject<OfferWaiter>());
    auto offered = offer->Result();
    webrtc::PeerConnectionInterface::RTCOfferAnswerOptions options;
    options.offer_to_receive_audio = 1;
    options.offer_to_receive_video = 1;
    options.use_rtp_mux = true;
    pc->CreateOffer(offer.get(), options);
    std::unique_ptr<webrtc::SessionDescriptionInterface> desc = offered.get();
    if (!desc) return;
    rtc::scoped_refptr<SetWaiter> set(new rtc::RefCountedObject<SetWaiter>());
    auto applied = set->Result();
    pc->SetLocalDescription(set.get(), desc.release());
    const std::string error = applied.get();
    if (!error.empty()) {
      EmitClientLine("link error set " + error);
      return;
    }
  }
  std::string line;
  NetworkThreadOf(context)->Invoke<void>(RTC_FROM_HERE, [&] {
    cricket::DtlsTransportInternal* dtls = controller->GetDtlsTransport("audio");
    vexa::VXNetRtpTransportInternal* rtp = controller->GetRtpTransport("audio");
    if (!dtls || !rtp) {
      line = "link error no stack";
      return;
    }
    const char* kind = dynamic_cast<webrtc::DtlsSrtpTransport*>(rtp) ? "dtls-srtp"
                       : dynamic_cast<webrtc::SrtpTransport*>(rtp)    ? "srtp"
                                                                      : "plain";
    int suite = 0;
    std::vector<uint8_t> send;
    std::vector<uint8_t> recv;
    const bool keys = dtls->GetSrtpKeys(&suite, &send, &recv);
    line = "link " + std::to_string(dtls->writable() ? 1 : 0) + " " +
           cricket::DtlsStateName(dtls->get_dtls_state()) + " " + (keys ? "1" : "0") + " " +
           kind + " " + (keys ? MediaLinkDigest(send, recv) : "-");
  });
  EmitClientLine(line);
}

void ReportFailures(const std::shared_ptr<EngineContext>& context) {
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
  webrtc::JsepTransportController* controller = MuxController(context, &pc);
  int failures = -1;
  if (controller) {
    NetworkThreadOf(context)->Invoke<void>(RTC_FROM_HERE, [&] {
      auto* srtp = dynamic_cast<webrtc::SrtpTransport*>(controller->GetRtpTransport("audio"));
      if (srtp) failures = srtp->srtp_failure_count();
    });
  }
  EmitClientLine("fails " + std::to_string(failures));
}

class LinkClientEvents : public testing::E2eEngineEvents {
 public:
  void OnConnectionStateChanged(int state) override {
    EmitClientLine("conn " + std::to_string(state));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      testing::E2eClientArguments(argc, argv, "http_port https_port room_id user_id");
  if (args.empty()) return 2;
  LinkClientEvents engine_events;
  IRTCVideo* engine = testing::CreateE2eEngine(args[0], args[1], &engine_events);
  if (!engine) return 1;
  std::shared_ptr<EngineContext> context = static_cast<VedodADOVideo*>(engine)->context();
  testing::E2eRoomEvents room_events;
  IRTCRoom* room = testing::JoinE2eRoom(engine, args[2], args[3], &room_events);
  if (!room) {
    DestroyVideoEngine();
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    if (line == "link") ReportLink(context);
    if (line == "fails") ReportFailures(context);
  }
  room->DestroyRoom();
  context.reset();
  DestroyVideoEngine();
  SetLogCallback(nullptr);
  EmitClientLine("done");
  return 0;
}
