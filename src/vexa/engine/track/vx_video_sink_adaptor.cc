#include "src/vexa/engine/track/vx_video_sink_adaptor.h"

#include <utility>

namespace vexa {

int VXVideoSinkAdaptor::set_sink(Sink* sink, bool option) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
  renderer_.reset();
  option_ = option;
  return 0;
}

void VXVideoSinkAdaptor::set_renderer(std::shared_ptr<VXVideoRenderInterface> renderer) {
  std::lock_guard<std::mutex> lock(mutex_);
  renderer_ = std::move(renderer);
  sink_ = nullptr;
}

bool VXVideoSinkAdaptor::has_renderer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return renderer_ != nullptr;
}

VXVideoSinkAdaptor::Sink* VXVideoSinkAdaptor::sink() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sink_;
}

bool VXVideoSinkAdaptor::option() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return option_;
}

}  // namespace vexa
