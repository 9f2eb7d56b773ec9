#include "rtc/media/local_track_holders.h"

#include <utility>

#include "rtc/media/pc_factory_wrapper.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/media/base/audio_options.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace vedodado {

namespace {

webrtc::PeerConnectionFactoryInterface* TrackHolderFactory(
    const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<PeerConnectionFactoryWrapper> wrapper = GetPeerConnectionFactoryWrapper(context);
  return wrapper ? wrapper->GetFactory() : nullptr;
}

}  // namespace

LocalAudioTrackHolder::LocalAudioTrackHolder() : sink_(std::make_unique<NullAudioSink>()) {}

LocalAudioTrackHolder::~LocalAudioTrackHolder() {
  if (track_ && sink_) track_->RemoveSink(sink_.get());
}

rtc::scoped_refptr<webrtc::AudioTrackInterface> LocalAudioTrackHolder::GetOrCreateAudioTrack(
    const std::shared_ptr<EngineContext>& context, const std::string& label) {
  webrtc::PeerConnectionFactoryInterface* factory = TrackHolderFactory(context);
  if (!factory) return nullptr;
  if (!track_) {
    rtc::scoped_refptr<webrtc::AudioSourceInterface> source =
        factory->CreateAudioSource(cricket::AudioOptions());
    track_ = factory->CreateAudioTrack(label, source.get());
    if (!track_) return nullptr;
    track_->AddSink(sink_.get());
    if (track_->enabled() != enabled_) track_->set_enabled(enabled_);
  }
  return track_;
}

void LocalAudioTrackHolder::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (track_ && track_->enabled() != enabled) track_->set_enabled(enabled);
}

rtc::scoped_refptr<webrtc::VideoTrackInterface> LocalVideoTrackSource::GetOrCreateTrack(
    const std::shared_ptr<EngineContext>& context, const std::string& label) {
  if (!track_) {
    webrtc::PeerConnectionFactoryInterface* factory = TrackHolderFactory(context);
    if (!factory) return nullptr;
    track_ = factory->CreateVideoTrack(label, this);
  }
  return track_;
}

LocalVideoTrackHolder::~LocalVideoTrackHolder() {
  enabled_ = false;
  if (track_ && track_->enabled()) track_->set_enabled(false);
}

rtc::scoped_refptr<webrtc::VideoTrackInterface> LocalVideoTrackHolder::GetOrCreateVideoTrack(
    const std::shared_ptr<EngineContext>& context, const std::string& label) {
  webrtc::PeerConnectionFactoryInterface* factory = TrackHolderFactory(context);
  if (!factory) return nullptr;
  if (!track_) {
    source_ = rtc::scoped_refptr<LocalVideoTrackSource>(
        new rtc::RefCountedObject<LocalVideoTrackSource>());
    track_ = factory->CreateVideoTrack(label, source_.get());
    if (!track_) return nullptr;
    if (track_->enabled() != enabled_) track_->set_enabled(enabled_);
  }
  return track_;
}

void LocalVideoTrackHolder::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (track_ && track_->enabled() != enabled) track_->set_enabled(enabled);
}

AudioSinkAttachment::AudioSinkAttachment() : sink_(std::make_unique<NullAudioSink>()) {}

AudioSinkAttachment::~AudioSinkAttachment() {
  if (track_ && sink_) track_->RemoveSink(sink_.get());
}

void AudioSinkAttachment::SetTrack(rtc::scoped_refptr<webrtc::AudioTrackInterface> track) {
  if (track == track_) return;
  if (track_) track_->RemoveSink(sink_.get());
  track_ = std::move(track);
}

void AudioSinkAttachment::AddSink() {
  if (track_) track_->AddSink(sink_.get());
}

void AudioSinkAttachment::RemoveSink() {
  if (track_) track_->RemoveSink(sink_.get());
}

VideoSinkAttachment::VideoSinkAttachment() : sink_(std::make_unique<NullVideoSink>()) {}

VideoSinkAttachment::~VideoSinkAttachment() {
  if (track_ && sink_) track_->RemoveSink(sink_.get());
}

void VideoSinkAttachment::SetTrack(rtc::scoped_refptr<webrtc::VideoTrackInterface> track) {
  if (track == track_) return;
  if (track_) track_->RemoveSink(sink_.get());
  track_ = std::move(track);
}

void VideoSinkAttachment::AddSink() {
  if (track_ && track_->GetSource()) {
    track_->GetSource()->AddOrUpdateSink(sink_.get(), rtc::VideoSinkWants());
  }
}

void VideoSinkAttachment::RemoveSink() {
  if (track_) track_->RemoveSink(sink_.get());
}

}  // namespace vedodado
