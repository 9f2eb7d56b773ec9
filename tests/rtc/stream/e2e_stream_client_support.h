#pragma once

// What the end-to-end stream clients share: the multiplexer's state line,
// and encoded audio in and out (frames read from a file of hex lines are
// pushed through the engine's media transport, received payloads are printed
// as hex).

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/stream/stream_media_interfaces.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/engine/media/vx_media_engine_interface.h"
#include "src/vexa/engine/media/vx_media_transport_proxy.h"
#include "tests/fakes/codec_list_audio_engine.h"
#include "tests/fakes/external_audio_media_manager.h"
#include "tests/rtc/room/e2e_client_support.h"
#include "webrtc/api/peer_connection_interface.h"

namespace vedodado {
namespace testing {

// Prints "mux <streams> <1 when its peer connection holds an answer, else 0>".
inline void PrintE2eMuxState(const std::shared_ptr<EngineContext>& context) {
  size_t streams = 0;
  bool remote = false;
  RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE, [&] {
    if (std::shared_ptr<PCSessionMux> mux = GetPCSessionMux(context)) {
      streams = mux->media_streams().size();
      remote = mux->peer_connection() && mux->peer_connection()->remote_description();
    }
  });
  EmitClientLine("mux " + std::to_string(streams) + " " + (remote ? "1" : "0"));
}

inline std::string E2eHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::vector<uint8_t> E2eBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline webrtc::PeerConnectionFactoryInterface* E2eClientFactory(
    const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<PeerConnectionFactoryWrapper> wrapper = GetPeerConnectionFactoryWrapper(context);
  return wrapper ? wrapper->GetFactory() : nullptr;
}

// Pushes the file's frames every 20 ms; frames refused before the stream's
// input node exists are retried for up to ten seconds. Prints
// "fed <pushed> <refused>" (refused -1 without a media transport).
inline void FeedE2eAudioFrames(const std::shared_ptr<EngineContext>& context,
                               const std::string& stream_id, const std::string& path) {
  webrtc::PeerConnectionFactoryInterface* factory = E2eClientFactory(context);
  vexa::VXMediaTransportInterface* transport = factory ? factory->vx_media_transport() : nullptr;
  if (transport == nullptr) {
    EmitClientLine("fed 0 -1");
    return;
  }
  std::ifstream file(path);
  std::string line;
  int pushed = 0;
  int refused = 0;
  int64_t timestamp_us = 1000000;
  while (std::getline(file, line)) {
    const std::vector<uint8_t> payload = E2eBytes(line);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      auto frame = std::make_unique<vexa::VXMediaTransportAudioFrame>();
      auto memory = std::make_unique<vexa::VXByteMemory>(payload.size());
      memory->append(payload.data(), payload.size());
      frame->buffer()->attach_memory(std::move(memory));
      frame->set_sample_rate(48000);
      frame->set_channels(1);
      frame->set_timestamp_us(timestamp_us);
      if (transport->push_frame(stream_id, std::move(frame)) == 0) break;
      ++refused;
      if (pushed > 0 || std::chrono::steady_clock::now() > give_up) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ++pushed;
    timestamp_us += 20000;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EmitClientLine("fed " + std::to_string(pushed) + " " + std::to_string(refused));
}

// Has the engine make a media-manager double as its media manager: it feeds
// the application's encoded audio in and prints what comes out ("aeso <hex>",
// "firstpacket"); an audio-engine double made with it answers the codec list
// the media engine reads (Opus). The engine makes its media manager when it
// creates its components; the returned holder then keeps it.
inline std::shared_ptr<ExternalAudioMediaManager>& InstallE2eAudioMediaManager() {
  static std::shared_ptr<ExternalAudioMediaManager> made;
  SetStreamMediaManagerMaker([](const std::shared_ptr<EngineContext>& context) {
    context->SetComponent<qae::IQuillAudioEngine>(
        kComponentAudioEngine,
        std::make_shared<CodecListAudioEngine>(
            std::vector<CodecListAudioEngine::Entry>{CodecListAudioEngine::Opus()}));
    return made = std::make_shared<ExternalAudioMediaManager>(
               context,
               [](const std::string&, const std::vector<uint8_t>& payload) {
                 if (!payload.empty()) EmitClientLine("aeso " + E2eHex(payload));
               },
               [](const std::string&) { EmitClientLine("firstpacket"); });
  });
  return made;
}

// Once the engine is made: the media-manager double it made, with audio
// through "AESI" and "AESO" (prints "transport <result>"). Null, after
// printing "error media", when the double or the factory is missing.
inline std::shared_ptr<ExternalAudioMediaManager> OpenE2eAudioTransport(
    const std::shared_ptr<EngineContext>& context,
    const std::shared_ptr<ExternalAudioMediaManager>& made) {
  webrtc::PeerConnectionFactoryInterface* factory = E2eClientFactory(context);
  if (!made || !factory) {
    EmitClientLine("error media");
    return nullptr;
  }
  vexa::VXMediaTransportOptions options;
  options.audio_input_type = 2;
  options.audio_output_type = 2;
  EmitClientLine("transport " + std::to_string(factory->set_media_transport_options(options)));
  return made;
}

}  // namespace testing
}  // namespace vedodado
