#include "src/vexa/base/vx_frame_views.h"

namespace vexa {

void VXEncodedVideoView::clone(const VXEncodedVideoView& source,
                               std::unique_ptr<VXEncodedVideoView>* out) {
  std::unique_ptr<VXEncodedVideoView> view;
  if (!source.buffer()) {
    view = std::make_unique<VXEncodedVideoView>();
  } else {
    view = std::make_unique<VXEncodedVideoView>(source.buffer()->clone());
    const VXVideoStreamMeta* from = source.meta();
    VXVideoStreamMeta* to = view->meta();
    if (from && to) *to = *from;
  }
  if (out) *out = std::move(view);
}

}  // namespace vexa
