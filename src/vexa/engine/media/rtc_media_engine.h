#pragma once

// The media engine of the SDK's real-time rooms: a VXMediaEngine that tells
// one registered track observer about every track it creates or removes,
// lets it prepare each new track's parameters, and hands it the closures
// given to post_observer_task. The observer is registered from the SDK side
// and read on the worker thread, both under the observer mutex; its calls
// run on the worker thread and must not create tracks.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "src/vexa/engine/media/vx_media_engine.h"

namespace vexa {

class VXVideoSendTrackObserver {
 public:
  virtual ~VXVideoSendTrackObserver() = default;
  virtual void OnPrepareVideoSendTrack(const std::string& stream_id,
                                       VXVideoSendParameters* params) = 0;
  virtual void OnVideoSendTrackReady(const std::string& stream_id,
                                     std::shared_ptr<VXVideoSendTrackInterface> track) = 0;
  virtual void OnVideoSendTrackRemove(const std::string& stream_id, const VXTrackInfo& info) = 0;
  // Receives the closures of post_observer_task.
  virtual void OnObserverTask(std::function<void()> task) = 0;
};

class VXVideoReceiveTrackObserver {
 public:
  virtual ~VXVideoReceiveTrackObserver() = default;
  virtual void OnPrepareVideoReceiveTrack(const std::string& stream_id,
                                          VXVideoRecvParameters* params) = 0;
  virtual void OnVideoReceiveTrackReady(const std::string& stream_id,
                                        std::shared_ptr<VXVideoReceiveTrackInterface> track) = 0;
  virtual void OnVideoReceiveTrackRemove(const std::string& stream_id,
                                         const VXTrackInfo& info) = 0;
};

class VXAudioSendTrackObserver {
 public:
  virtual ~VXAudioSendTrackObserver() = default;
  virtual void OnPrepareAudioSendTrack(const std::string& stream_id,
                                       VXAudioSendParameters* params) = 0;
  virtual void OnAudioSendTrackReady(const std::string& stream_id,
                                     std::shared_ptr<VXAudioSendTrackInterface> track) = 0;
  virtual void OnAudioSendTrackRemove(const std::string& stream_id, const VXTrackInfo& info) = 0;
};

class VXAudioReceiveTrackObserver {
 public:
  virtual ~VXAudioReceiveTrackObserver() = default;
  virtual void OnPrepareAudioReceiveTrack(const std::string& stream_id,
                                          VXAudioRecvParameters* params) = 0;
  virtual void OnAudioReceiveTrackReady(const std::string& stream_id,
                                        std::shared_ptr<VXAudioReceiveTrackInterface> track) = 0;
  virtual void OnAudioReceiveTrackRemove(const std::string& stream_id,
                                         const VXTrackInfo& info) = 0;
};

class VXTrackObserver : public VXVideoSendTrackObserver,
                        public VXVideoReceiveTrackObserver,
                        public VXAudioSendTrackObserver,
                        public VXAudioReceiveTrackObserver {};

class RTCMediaEngine : public VXMediaEngine {
 public:
  using VXMediaEngine::VXMediaEngine;

  // Replaces the observer; null unregisters. The observer must outlive its
  // registration.
  void register_track_observer(VXTrackObserver* observer);

  std::shared_ptr<VXAudioSendTrackInterface> create_audio_send_track(
      VXTrackInfo* info, const VXAudioSendSetup& setup) override;
  std::shared_ptr<VXAudioReceiveTrackInterface> create_audio_receive_track(
      VXTrackInfo* info, const VXAudioReceiveSetup& setup) override;
  std::shared_ptr<VXVideoSendTrackInterface> create_video_send_track(
      VXTrackInfo* info, const VXVideoSendSetup& setup) override;
  std::shared_ptr<VXVideoReceiveTrackInterface> create_video_receive_track(
      VXTrackInfo* info, const VXVideoReceiveSetup& setup) override;
  void remove_track(uint32_t track_id, int32_t kind) override;
  // Without an observer the closure is dropped unrun.
  void post_observer_task(std::function<void()> task) override;

 private:
  VXTrackObserver* observer();

  std::mutex observer_mutex_;
  VXTrackObserver* track_observer_ = nullptr;
};

}  // namespace vexa
