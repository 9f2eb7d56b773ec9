#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_rtp_frame_reference_finder.h"

#include <utility>

#include "src/vexa/base/quill_basic_log.h"

namespace vexa::video_coding {

namespace {
constexpr uint16_t kVXRffGopSeqWindow = 100;
constexpr uint32_t kVXRffGopTsWindow = 270000;
constexpr uint16_t kVXRffPaddingWindow = 100;
constexpr uint32_t kVXRffCompositionClearedWindow = 180000;
constexpr uint16_t kVXRffGopSeqStale = 10000;
constexpr uint32_t kVXRffGopTsStale = 900000;
constexpr size_t kVXRffMaxReferences = 5;

// Removes entries older than `oldest`, keeping at least one.
template <typename Map, typename Key>
void RffTrimKeepOne(Map& map, Key oldest) {
  auto end = map.lower_bound(oldest);
  if (end == map.end() && !map.empty()) --end;
  map.erase(map.begin(), end);
}
}  // namespace

VXNetRtpFrameReferenceFinder::VXNetRtpFrameReferenceFinder(OnCompleteFrameCallback* frame_callback)
    : frame_callback_(frame_callback) {}

uint8_t VXNetRtpFrameReferenceFinder::SimulcastIndexOf(const VXNetRtpFrameObject& frame) {
  const auto header = frame.GetRtpVideoHeader();
  return header ? header->simulcast_index : 0;
}

void VXNetRtpFrameReferenceFinder::SetTsCheck(bool on) {
  ts_check_ = on;
  VD_LOGI << "+++refenceFinder set enable jb ts check. " << on;
}

size_t VXNetRtpFrameReferenceFinder::StashedFrames(size_t simulcast_index) const {
  return simulcast_index < kStashQueues ? stashed_frames_[simulcast_index].size() : 0;
}

void VXNetRtpFrameReferenceFinder::ManageFrame(std::unique_ptr<VXNetRtpFrameObject> frame) {
  if (!frame) return;
  const uint8_t index = SimulcastIndexOf(*frame);
  if (current_simulcast_index_ < 0 || index == current_simulcast_index_) {
    if (cleared_to_timestamp_ != 0) {
      if (AheadOf<uint32_t>(cleared_to_timestamp_, frame->rtp_timestamp_)) return;
    } else if (cleared_to_seq_num_ != -1) {
      if (AheadOf<uint16_t>(static_cast<uint16_t>(cleared_to_seq_num_), frame->first_seq_num())) {
        return;
      }
    }
  }
  switch (ManageFrameInternal(frame.get())) {
    case kStash:
      Stash(std::move(frame));
      break;
    case kHandOff:
      if (frame_callback_ != nullptr) frame_callback_->OnCompleteFrame(std::move(frame));
      RetryStashedFrames();
      break;
    case kDrop:
      break;
  }
}

void VXNetRtpFrameReferenceFinder::Stash(std::unique_ptr<VXNetRtpFrameObject> frame) {
  const uint8_t index = SimulcastIndexOf(*frame);
  if (index >= kStashQueues) {
    VD_LOGW << "no stash for simulcast index " << static_cast<int>(index) << ", dropping frame "
            << frame->id.picture_id;
    return;
  }
  auto& queue = stashed_frames_[index];
  if (queue.size() > kMaxStashedFrames) queue.pop_front();
  queue.push_back(std::move(frame));
}

void VXNetRtpFrameReferenceFinder::RetryStashedFrames() {
  auto& queue = stashed_frames_[current_simulcast_index_ < 0 ? 0 : current_simulcast_index_ % 4];
  bool handed_off;
  do {
    handed_off = false;
    std::vector<std::unique_ptr<VXNetRtpFrameObject>> ready;
    for (auto it = queue.begin(); it != queue.end();) {
      const FrameDecision decision = ManageFrameInternal(it->get());
      if (decision == kStash) {
        ++it;
        continue;
      }
      if (decision == kHandOff) {
        ready.push_back(std::move(*it));
        handed_off = true;
      }
      it = queue.erase(it);
    }
    for (auto& frame : ready) {
      if (frame_callback_ != nullptr) frame_callback_->OnCompleteFrame(std::move(frame));
    }
  } while (handed_off);
}

VXNetRtpFrameReferenceFinder::FrameDecision VXNetRtpFrameReferenceFinder::ManageFrameInternal(
    VXNetRtpFrameObject* frame) {
  const auto header = frame->GetRtpVideoHeader();
  if (header && header->generic_descriptor && header->generic_descriptor->start_of_frame) {
    return ManageFrameDescriptor(frame);
  }
  return composition_time_mode_ ? ManageFrameCompositionTime(frame) : ManageFrameGeneric(frame);
}

void VXNetRtpFrameReferenceFinder::InsertGop(VXNetRtpFrameObject* frame) {
  const uint16_t last = frame->last_seq_num();
  if (ts_check_) {
    gop_ts_.emplace(frame->rtp_timestamp_, GopValue(last, last));
  } else {
    gop_seq_.emplace(last, GopValue(last, last));
  }
}

bool VXNetRtpFrameReferenceFinder::LookupGop(VXNetRtpFrameObject* frame, GopValue** gop,
                                             FrameDecision* decision) {
  const uint16_t last = frame->last_seq_num();
  const uint32_t ts = frame->rtp_timestamp_;
  if (ts_check_) {
    RffTrimKeepOne(gop_ts_, static_cast<uint32_t>(ts - kVXRffGopTsWindow));
    auto it = gop_ts_.upper_bound(ts);
    if (it != gop_ts_.begin()) {
      *gop = &(--it)->second;
      return true;
    }
  } else {
    RffTrimKeepOne(gop_seq_, static_cast<uint16_t>(last - kVXRffGopSeqWindow));
    auto it = gop_seq_.upper_bound(last);
    if (it != gop_seq_.begin()) {
      *gop = &(--it)->second;
      return true;
    }
  }
  VD_LOGW << "Generic frame with packet range [" << frame->first_seq_num() << ", " << last
          << "] has no GoP, dropping frame.";
  *decision = kDrop;
  return false;
}

VXNetRtpFrameReferenceFinder::FrameDecision VXNetRtpFrameReferenceFinder::ManageFrameGeneric(
    VXNetRtpFrameObject* frame) {
  const bool key = frame->frame_type() == 3;
  if (key) InsertGop(frame);
  if (ts_check_ ? gop_ts_.empty() : gop_seq_.empty()) return kStash;
  GopValue* gop = nullptr;
  FrameDecision decision = kDrop;
  if (!LookupGop(frame, &gop, &decision)) return decision;

  const uint16_t last = frame->last_seq_num();
  if (!key && static_cast<uint16_t>(frame->first_seq_num() - 1) != gop->second) return kStash;

  frame->id.picture_id = last;
  frame->num_references = key ? 0 : 1;
  frame->references[0] = seq_unwrapper_.Unwrap(gop->first);
  if (AheadOf<uint16_t>(last, gop->first)) {
    gop->first = last;
    gop->second = last;
  }
  UpdateLastPictureIdWithPadding(last, frame->rtp_timestamp_);
  frame->id.picture_id = seq_unwrapper_.Unwrap(last);
  return kHandOff;
}

VXNetRtpFrameReferenceFinder::FrameDecision
VXNetRtpFrameReferenceFinder::ManageFrameCompositionTime(VXNetRtpFrameObject* frame) {
  const bool key = frame->frame_type() == 3;
  const uint16_t last = frame->last_seq_num();
  const uint16_t first = frame->first_seq_num();
  const uint32_t ts = frame->rtp_timestamp_;
  if (key) {
    InsertGop(frame);
    frame->id.picture_id = last;
    frame->num_references = 0;
    frame->references[0] = seq_unwrapper_.Unwrap(last);
  }
  if (ts_check_ ? gop_ts_.empty() : gop_seq_.empty()) return kStash;

  while (composition_.size() > kMaxCompositionEntries) composition_.erase(composition_.begin());
  if (cleared_to_timestamp_ != 0) {
    const uint32_t oldest = cleared_to_timestamp_ - kVXRffCompositionClearedWindow;
    while (composition_.size() > 1 && AheadOf<uint32_t>(oldest, composition_.begin()->first)) {
      composition_.erase(composition_.begin());
    }
  }
  if (composition_.size() > 1 && AheadOf<uint32_t>(composition_.begin()->first, ts) &&
      AheadOf<uint32_t>(ts, composition_.rbegin()->first)) {
    composition_.clear();
  }

  const bool has_reference_ts = frame->references[0] > 0 && !key;
  const uint32_t reference_ts = static_cast<uint32_t>(frame->references[0]);

  GopValue* gop = nullptr;
  FrameDecision decision = kDrop;
  if (!LookupGop(frame, &gop, &decision)) return decision;

  if (!key) {
    const uint16_t n = static_cast<uint16_t>(first - 1);
    const uint16_t p = gop->second;
    if (n == p) {
      frame->references[0] = seq_unwrapper_.Unwrap(gop->first);
    } else {
      if (n > p && !has_reference_ts) return kStash;
      auto it = composition_.upper_bound(ts);
      if (it == composition_.begin()) return kStash;
      --it;
      if (n > p) {
        if (it->second.presentation_ts != reference_ts) return kStash;
        frame->references[0] = seq_unwrapper_.Unwrap(it->second.last_seq);
      } else {
        if (it->second.continuation_seq != n) return kStash;
        frame->references[0] = seq_unwrapper_.Unwrap(it->second.continuation_seq);
        it->second.continuation_seq = last;
      }
    }
  }

  frame->id.picture_id = last;
  frame->num_references = key ? 0 : 1;
  if (AheadOf<uint16_t>(last, gop->first)) {
    gop->first = last;
    gop->second = last;
  }
  if (has_reference_ts || key) {
    CompositionEntry entry;
    entry.presentation_ts = ts + 90u * frame->composition_time_ms;
    entry.first_seq = first;
    entry.continuation_seq = last;
    entry.last_seq = last;
    composition_[ts] = entry;
  }
  UpdateLastPictureIdWithPadding(last, ts);
  frame->id.picture_id = seq_unwrapper_.Unwrap(last);
  return kHandOff;
}

void VXNetRtpFrameReferenceFinder::UpdateLastPictureIdWithPadding(uint16_t seq_num,
                                                                  uint32_t rtp_timestamp) {
  GopValue* gop = nullptr;
  if (ts_check_) {
    auto it = gop_ts_.upper_bound(rtp_timestamp);
    if (it == gop_ts_.begin()) return;
    --it;
    gop = &it->second;
    uint16_t next = static_cast<uint16_t>(gop->second + 1);
    while (stashed_padding_.erase(next) > 0) gop->second = next++;
    if (static_cast<uint32_t>(rtp_timestamp - it->first) > kVXRffGopTsStale) {
      const GopValue kept = *gop;
      gop_ts_.clear();
      gop_ts_.emplace(rtp_timestamp, kept);
    }
  } else {
    auto it = gop_seq_.upper_bound(seq_num);
    if (it == gop_seq_.begin()) return;
    --it;
    gop = &it->second;
    uint16_t next = static_cast<uint16_t>(gop->second + 1);
    while (stashed_padding_.erase(next) > 0) gop->second = next++;
    if (static_cast<uint16_t>(seq_num - it->first) > kVXRffGopSeqStale) {
      const GopValue kept = *gop;
      gop_seq_.clear();
      gop_seq_.emplace(seq_num, kept);
    }
  }
}

void VXNetRtpFrameReferenceFinder::PaddingReceived(uint16_t seq_num, uint32_t rtp_timestamp) {
  stashed_padding_.erase(stashed_padding_.begin(),
                         stashed_padding_.lower_bound(static_cast<uint16_t>(seq_num - kVXRffPaddingWindow)));
  stashed_padding_.insert(seq_num);
  UpdateLastPictureIdWithPadding(seq_num, rtp_timestamp);
  RetryStashedFrames();
}

void VXNetRtpFrameReferenceFinder::ClearTo(uint16_t seq_num, uint32_t rtp_timestamp,
                                           int32_t simulcast_index) {
  if (current_simulcast_index_ < 0 || simulcast_index == current_simulcast_index_) {
    cleared_to_seq_num_ = seq_num;
    cleared_to_timestamp_ = rtp_timestamp;
  }
}

bool VXNetRtpFrameReferenceFinder::ComputeFrameId(VXNetRtpFrameObject* frame,
                                                  const VXVideoFrameDescriptor& d, bool restart) {
  VXNetSeqUnwrapper* unwrapper = &descriptor_unwrapper_;
  if (d.from_frame_marking) {
    if (d.temporal_layer_mode > 3) {
      VD_LOGW << "invalid max temporal layer: " << static_cast<int>(d.temporal_layer_mode);
      return false;
    }
    unwrapper = &marking_unwrappers_[d.temporal_layer_mode];
  }
  frame->id.picture_id =
      restart ? unwrapper->UnwrapRestart(d.frame_number) : unwrapper->Unwrap(d.frame_number);
  return true;
}

VXNetRtpFrameReferenceFinder::FrameDecision VXNetRtpFrameReferenceFinder::ManageFrameDescriptor(
    VXNetRtpFrameObject* frame) {
  const auto header = frame->GetRtpVideoHeader();
  const VXVideoFrameDescriptor& d = *header->generic_descriptor;
  const int16_t c = header->simulcast_index;
  const bool key_image = frame->frame_type_ == 3;

  if (c != current_simulcast_index_) {
    if (!key_image) {
      VD_LOGW << "no I frame received, stashing frame " << frame->rtp_timestamp_
              << " for the new simulcast stream " << c << ", the current simulcast index is "
              << current_simulcast_index_;
      return kStash;
    }
    if (current_simulcast_index_ != -1) {
      VD_LOGI << "a switch between streams detected: " << current_simulcast_index_ << " => " << c;
      models_.clear();
      for (size_t q = 0; q < kStashQueues; ++q) {
        if (static_cast<int16_t>(q) != c) stashed_frames_[q].clear();
      }
      cleared_to_seq_num_ = -1;
    }
    current_simulcast_index_ = c;
    if (!ComputeFrameId(frame, d, true)) return kDrop;
    frame->id.spatial_layer = 0;
  }
  if (frame->id.picture_id == -1) {
    if (!ComputeFrameId(frame, d, false)) return kDrop;
    frame->id.spatial_layer = d.has_simulcast_index ? 0 : d.simulcast_index;
  }
  const int64_t b = frame->id.picture_id;
  if (key_image) {
    while (models_.size() >= kMaxModelEntries) models_.erase(models_.begin());
  }

  switch (d.frame_type) {
    case 0: {
      if (models_.empty()) {
        VD_LOGW << "no I frame received, stashing frame " << b;
        return kStash;
      }
      auto it = models_.lower_bound(b);
      if (it == models_.begin()) {
        VD_LOGW << "GoP cannot be found, dropping frame " << b;
        return kDrop;
      }
      --it;
      const int64_t g = it->first;
      const int64_t distance = b - g;
      const ModelEntry& entry = it->second;
      if (entry.model && !entry.model->empty()) {
        const int64_t n = static_cast<int64_t>(entry.model->size());
        const auto& list = (*entry.model)[static_cast<size_t>(((distance - 1) % n + n) % n)];
        if (list.size() > kVXRffMaxReferences) {
          VD_LOGW << "too many dependencies in the model indicated by " << g << ", dropping frame "
                  << b;
          return kDrop;
        }
        frame->num_references = list.size();
        for (size_t k = 0; k < list.size(); ++k) frame->references[k] = b - list[k];
        return kHandOff;
      }
      const int layers = entry.temporal_layers;
      if (layers > 5) {
        VD_LOGW << "invalid model with temporal_layer_num: " << layers
                << " was inserted by frame " << g << ", dropping frame " << b;
        return kDrop;
      }
      const int t = d.temporal_id;
      if (t < layers) {
        const uint8_t step = static_cast<uint8_t>(1u << (layers - t - 1));
        if (distance % step == 0 && (t == 0 || distance % (2 * step) != 0)) {
          frame->num_references = 1;
          frame->references[0] = b - step;
          return kHandOff;
        }
      }
      VD_LOGW << "temporal_layer_num: " << layers << " indicated by frame " << g
              << " mismatched, stashing frame " << b << " with temporal_id: " << t;
      return kStash;
    }
    case 1: {
      if (d.dependencies.size() > kVXRffMaxReferences) {
        VD_LOGW << "too many dependencies in VXVideoFrameDescriptor, dropping frame " << b;
        return kDrop;
      }
      frame->num_references = d.dependencies.size();
      for (size_t k = 0; k < d.dependencies.size(); ++k) {
        frame->references[k] = b - d.dependencies[k];
      }
      return kHandOff;
    }
    case 2:
      frame->num_references = 1;
      frame->references[0] = b - d.dependency_distance;
      return kHandOff;
    case 4: {
      frame->num_references = 0;
      ModelEntry entry;
      entry.temporal_layers = static_cast<uint8_t>(
          d.from_frame_marking ? d.temporal_layer_mode + 1 : d.temporal_id + 1);
      models_.emplace(b, entry);
      return kHandOff;
    }
    case 5: {
      frame->num_references = 0;
      ModelEntry entry;
      if (!d.model.empty()) {
        entry.model = std::make_shared<std::vector<std::vector<uint8_t>>>(d.model);
      } else {
        auto it = models_.lower_bound(b);
        bool found = false;
        while (it != models_.begin()) {
          --it;
          if (it->second.model && !it->second.model->empty()) {
            entry.model = it->second.model;
            VD_LOGI << "model specified by " << b
                    << " is empty, using the model previously specified by " << it->first;
            found = true;
            break;
          }
        }
        if (!found) VD_LOGW << "empty model is inserted by frame " << b;
      }
      models_.emplace(b, entry);
      return kHandOff;
    }
    default:
      VD_LOGW << "invalid type of frame: " << static_cast<int>(d.frame_type) << ", dropping frame "
              << b;
      return kDrop;
  }
}

}  // namespace vexa::video_coding
