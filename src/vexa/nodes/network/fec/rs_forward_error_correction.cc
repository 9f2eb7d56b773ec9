#include "src/vexa/nodes/network/fec/rs_forward_error_correction.h"

#include <algorithm>
#include <cstring>

#include "src/vexa/nodes/network/vx_net_byte_order.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {

int RsMaskWords(const RsForwardErrorCorrection::ReceivedPacket& p) {
  return (p.first_byte & 3) + 1;
}
size_t RsHeaderLengthFor(int words) { return 13 + 4 * static_cast<size_t>(words - 1); }

}  // namespace

bool RsParseRtpLayout(const uint8_t* b, size_t size, RsRtpLayout* out) {
  if (size < RsForwardErrorCorrection::kRtpHeaderSize || (b[0] >> 6) != 2) return false;
  size_t header = RsForwardErrorCorrection::kRtpHeaderSize + 4 * static_cast<size_t>(b[0] & 0x0F);
  if (header > size) return false;
  out->extension_at = 0;
  out->extension_end = 0;
  if (b[0] & 0x10) {
    if (header + 4 > size) return false;
    out->profile = GetBE16(b + header);
    out->extension_at = header + 4;
    header += 4 + 4 * static_cast<size_t>(GetBE16(b + header + 2));
    if (header > size) return false;
    out->extension_end = header;
  }
  out->padding = 0;
  if (b[0] & 0x20) {
    out->padding = b[size - 1];
    if (out->padding == 0 || header + out->padding > size) return false;
  }
  out->header = header;
  out->sequence_number = GetBE16(b + 2);
  out->ssrc = GetBE32(b + 8);
  return true;
}

bool RsReadRtpSequence(const uint8_t* data, size_t size, uint16_t* sequence_number) {
  RsRtpLayout layout;
  if (!RsParseRtpLayout(data, size, &layout)) return false;
  *sequence_number = layout.sequence_number;
  return true;
}

RsForwardErrorCorrection::RsForwardErrorCorrection()
    : header_writer_(std::make_unique<RsFecHeaderWriter>()),
      header_reader_(std::make_unique<RsFecHeaderReader>()) {}

RsForwardErrorCorrection::~RsForwardErrorCorrection() = default;

std::unique_ptr<RsForwardErrorCorrection> RsForwardErrorCorrection::Create() {
  return std::unique_ptr<RsForwardErrorCorrection>(new RsForwardErrorCorrection());
}

uint8_t RsForwardErrorCorrection::FecPacketCount(int media_count, int rate,
                                                 uint32_t min_counts) const {
  int64_t g = (static_cast<int64_t>(media_count) * rate + 128) >> 8;
  const int64_t t = media_count + g;
  const int shift = t < 10 ? 0 : (t <= 19 ? 8 : 16);
  g = std::max<int64_t>(g, (min_counts >> shift) & 0xFF);
  if (rate > 0 && g == 0) g = 1;
  const int64_t f = static_cast<int64_t>(media_count) * std::min(fec_factor_, fec_cap_) / 255;
  // A count above one byte cannot be carried; GenerateFec refuses k + m > 256.
  return static_cast<uint8_t>(std::clamp<int64_t>(std::min(g, f), 0, 255));
}

int RsForwardErrorCorrection::EncodeFec(const MediaPackets& media, const RsFecParameters& params,
                                        std::vector<Packet*>* repair) {
  const int k = static_cast<int>(media.size());
  if (k == 0) return -1;
  if (k > kMaxMediaPackets) {
    RTC_LOG(LS_WARNING) << "fec_gen Can't protect " << k << " media packets per frame. Max is "
                        << kMaxMediaPackets << ".";
    return -1;
  }
  size_t longest = 0;
  for (const auto& [seq, packet] : media) {
    if (!packet) {
      RTC_LOG(LS_WARNING) << "fec_gen Media packet null";
      return -1;
    }
    if (packet->length < kRtpHeaderSize) {
      RTC_LOG(LS_WARNING) << "fec_gen Media packet " << packet->length << " bytes "
                          << "is smaller than RTP header.";
      return -1;
    }
    if (kMinHeaderLength + 28 + packet->length > kMaxPacketSize) {
      RTC_LOG(LS_WARNING) << "fec_gen Media packet " << packet->length << " bytes "
                          << "with overhead is larger than " << kMaxPacketSize << " bytes.";
      return -1;
    }
    longest = std::max(longest, packet->length);
  }
  const int m = FecPacketCount(k, params.fec_rate, params.min_fec_packets);
  if (m == 0) return -1;
  const uint16_t base = media.begin()->first;
  uint32_t masks[4] = {};
  int last_word = 0;
  for (const auto& entry : media) {
    const uint16_t d = static_cast<uint16_t>(entry.first - base);
    if (d / 32 >= 4) return -1;
    masks[d / 32] |= 1u << (d % 32);
    last_word = std::max(last_word, d / 32);
  }
  const size_t header_length = RsHeaderLengthFor(last_word + 1);
  while (buffers_.size() < static_cast<size_t>(m)) buffers_.push_back(std::make_unique<Packet>());
  for (int i = 0; i < m; ++i) {
    Packet* out = buffers_[i].get();
    out->length = header_length + 2 + longest;
    if (!header_writer_->WriteHeader(static_cast<uint8_t>(i), static_cast<uint8_t>(k),
                                     static_cast<uint8_t>(k + m), base,
                                     static_cast<uint16_t>(longest), last_word, masks, out)) {
      return -1;
    }
    repair->push_back(out);
  }
  return GenerateFec(media, m, header_length, repair) ? 0 : -1;
}

bool RsForwardErrorCorrection::GenerateFec(const MediaPackets& media, int m, size_t header_length,
                                           std::vector<Packet*>* repair) {
  const int k = static_cast<int>(media.size());
  if (k == 0) {
    RTC_LOG(LS_WARNING) << "fec_gen media packets empty";
    return false;
  }
  if (k + m > kMaxPacketCount) {
    RTC_LOG(LS_WARNING) << "fec_gen, media_num: " << k << " + " << " fec_num: " << m
                        << " > MAX_PACKET_COUNT";
    return false;
  }
  const uint8_t* sources[kMaxMediaPackets];
  int lengths[kMaxMediaPackets];
  uint8_t length_bytes[kMaxMediaPackets][4];
  const uint8_t* length_sources[kMaxMediaPackets];
  int c = 0;
  for (const auto& entry : media) {
    sources[c] = entry.second->data;
    lengths[c] = static_cast<int>(entry.second->length);
    for (int b = 0; b < 4; ++b) length_bytes[c][b] = static_cast<uint8_t>(lengths[c] >> (8 * b));
    length_sources[c] = length_bytes[c];
    ++c;
  }
  const RsFecMatrix* matrix = codec_.GetMatrix(k, k + m);
  if (matrix == nullptr) {
    RTC_LOG(LS_WARNING) << "fec_gen, Get rs parms failed";
    return false;
  }
  const size_t first = repair->size() - static_cast<size_t>(m);
  uint8_t* coded_bytes[kMaxPacketCount];
  for (int i = 0; i < m; ++i) coded_bytes[i] = (*repair)[first + i]->data + header_length + 2;
  codec_.EncodeRowsVariable(matrix, sources, lengths, k, m, coded_bytes);
  for (int i = 0; i < m; ++i) {
    uint8_t* p = (*repair)[first + i]->data;
    uint8_t coded[4];
    codec_.EncodeRow(matrix, length_sources, 4, k + i, coded);
    p[header_length] = coded[0];
    p[header_length + 1] = coded[1];
  }
  return true;
}

bool RsFecHeaderWriter::WriteHeader(uint8_t index, uint8_t k, uint8_t n, uint16_t base,
                                    uint16_t protected_length, int last_word,
                                    const uint32_t* masks, RsForwardErrorCorrection::Packet* out) {
  if (last_word < 0 || last_word > 3) return false;
  last_word_ = static_cast<uint8_t>(last_word);
  uint8_t* p = out->data;
  p[0] = static_cast<uint8_t>(0x20 | last_word);
  p[1] = static_cast<uint8_t>(HeaderLength());
  p[2] = k;
  p[3] = n;
  p[4] = index;
  PutBE16(p + 5, base);
  PutBE16(p + 7, protected_length);
  for (int q = 0; q <= last_word; ++q) PutBE32(p + 9 + 4 * q, masks[q]);
  return true;
}

bool RsFecHeaderReader::ReadHeader(RsForwardErrorCorrection::ReceivedPacket* packet) const {
  const size_t length = packet->length();
  if (length < 9) return false;
  const uint8_t* p = packet->payload();
  const int words = (p[0] & 3) + 1;
  if (length < 9 + 4 * static_cast<size_t>(words)) return false;
  packet->first_byte = p[0];
  packet->header_length = p[1];
  packet->k = p[2];
  packet->n = p[3];
  packet->index = p[4];
  packet->base_sequence = GetBE16(p + 5);
  packet->protected_length = GetBE16(p + 7);
  for (int q = 0; q < 4; ++q) packet->masks[q] = q < words ? GetBE32(p + 9 + 4 * q) : 0;
  return true;
}

void RsForwardErrorCorrection::ForEachProtected(const ReceivedPacket& header,
                                                const std::function<void(uint16_t)>& visit) {
  const int words = RsMaskWords(header);
  for (int q = 0; q < words; ++q) {
    for (int j = 0; j < 32; ++j) {
      if (header.masks[q] & (1u << j)) visit(static_cast<uint16_t>(header.base_sequence + 32 * q + j));
    }
  }
}

std::vector<uint16_t> RsForwardErrorCorrection::ProtectedSeqs(const ReceivedPacket& header) {
  std::vector<uint16_t> seqs;
  ForEachProtected(header, [&](uint16_t s) { seqs.push_back(s); });
  return seqs;
}

bool RsForwardErrorCorrection::IsGroupRecoverable(const ReceivedMedia& media,
                                                  const ReceivedList& group,
                                                  bool* all_present) const {
  *all_present = false;
  if (group.empty()) return false;
  const ReceivedPacket& first = *group.front();
  int present = 0;
  int fives = 0;
  ForEachProtected(first, [&](uint16_t s) {
    auto it = media.find(s);
    if (it == media.end()) return;
    ++present;
    if (it->second->kind == 5) ++fives;
  });
  const int k = first.k;
  if (k < present) {
    RTC_LOG(LS_WARNING) << " fec_recv number_media_packet_in_total < media_packet_received (" << k
                        << " < " << present << ")";
    return false;
  }
  if (k == present) {
    if (fives == 0) *all_present = true;
    return false;
  }
  return static_cast<int>(group.size()) >= k - present;
}

bool RsForwardErrorCorrection::FindRecoverableGroup(const ReceivedPacket& packet,
                                                    const ReceivedMedia& media,
                                                    const GroupMap& groups, uint16_t* base,
                                                    bool* all_present) const {
  *all_present = false;
  if (packet.is_fec) {
    *base = packet.base_sequence;
    auto it = groups.find(packet.base_sequence);
    if (it == groups.end()) return false;
    return IsGroupRecoverable(media, it->second, all_present);
  }
  const uint16_t s = packet.sequence_number;
  for (auto it = groups.lower_bound(static_cast<uint16_t>(s - 32)); it != groups.end(); ++it) {
    const uint16_t b = it->first;
    if (b > s) break;
    if (it->second.empty()) continue;
    const ReceivedPacket& first = *it->second.front();
    const int d = s - b;
    if (d / 32 > RsMaskWords(first) - 1 || !(first.masks[d / 32] & (1u << (d % 32)))) continue;
    *base = b;
    if (IsGroupRecoverable(media, it->second, all_present)) return true;
  }
  return false;
}

bool RsForwardErrorCorrection::DecodeFec(const ReceivedMedia& media, ReceivedList* group,
                                         ReceivedList* recovered) {
  recovered->clear();
  if (group->empty()) return false;
  const std::shared_ptr<ReceivedPacket> first = group->front();
  int present = 0;
  ForEachProtected(*first, [&](uint16_t s) { present += media.count(s) ? 1 : 0; });
  const int k = first->k;
  const size_t protected_length = first->protected_length;
  for (int i = present; i < k; ++i) {
    recovered->push_back(std::make_shared<ReceivedPacket>(
        std::vector<uint8_t>(protected_length), 0, first->base_sequence));
  }
  while (group->size() > recovered->size()) group->pop_back();
  if (!Recover(*first, media, *group, recovered)) {
    recovered->clear();
    return false;
  }
  return true;
}

bool RsForwardErrorCorrection::Recover(const ReceivedPacket& first, const ReceivedMedia& media,
                                       const ReceivedList& group, ReceivedList* slots) {
  const int protected_length = first.protected_length;
  const int k = first.k;
  const int n = first.n;
  if (protected_length < 1 || protected_length > static_cast<int>(kMaxPacketSize) - 1 || n == 0 ||
      k == 0 || k >= n || first.masks[0] == 0)
    return false;
  const std::vector<uint16_t> protected_seqs = ProtectedSeqs(first);
  if (static_cast<int>(protected_seqs.size()) != k) return false;

  std::vector<const uint8_t*> sources;
  std::vector<int> lengths;
  std::vector<int> rows;
  std::vector<uint8_t> length_bytes;  // 4 bytes per source, little-endian
  auto add_length = [&](uint32_t value) {
    for (int b = 0; b < 4; ++b) length_bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
  };
  std::vector<bool> taken(k, false);
  for (int i = 0; i < k; ++i) {
    auto it = media.find(protected_seqs[i]);
    if (it == media.end()) continue;
    const ReceivedPacket& packet = *it->second;
    if (packet.length() > static_cast<size_t>(protected_length)) return false;
    sources.push_back(packet.payload());
    lengths.push_back(static_cast<int>(packet.length()));
    rows.push_back(i);
    add_length(static_cast<uint32_t>(packet.length()));
    taken[i] = true;
  }
  const int media_sources = static_cast<int>(sources.size());
  std::vector<int> missing;
  for (int i = 0; i < k; ++i)
    if (!taken[i]) missing.push_back(i);
  const int repair_count = static_cast<int>(group.size());
  if (repair_count != k - media_sources || missing.empty() || repair_count > n - k ||
      slots->size() != missing.size()) {
    RTC_LOG(LS_WARNING) << "fec_recv num_media_packets: " << k
                        << ", received media: " << media_sources
                        << ", received fec: " << repair_count
                        << ", protect base: " << first.base_sequence;
    return false;
  }
  const int words = RsMaskWords(first);
  const size_t header_length = first.header_length;
  // The header length must be the one the mask count implies, and the
  // packet must hold it and the coded length.
  if (header_length != RsHeaderLengthFor(words) || first.length() < header_length + 2) {
    RTC_LOG(LS_WARNING) << "fec_recv fec header not match";
    return false;
  }
  const size_t coded_length = first.length() - header_length - 2;
  for (const auto& repair : group) {
    if (repair->n != first.n || repair->k != first.k ||
        repair->protected_length != first.protected_length || RsMaskWords(*repair) != words ||
        repair->header_length != first.header_length || repair->masks[0] != first.masks[0]) {
      RTC_LOG(LS_WARNING) << "fec_recv fec header not match";
      return false;
    }
    const size_t length = repair->length() >= header_length + 2
                              ? repair->length() - header_length - 2
                              : static_cast<size_t>(-1);
    if (length != coded_length) {
      RTC_LOG(LS_WARNING) << "fec_recv, fec payload size is incorrect: fec payloadlen: "
                          << coded_length << ", media len: " << length;
      return false;
    }
    const uint8_t* p = repair->payload();
    sources.push_back(p + header_length + 2);
    lengths.push_back(static_cast<int>(coded_length));
    rows.push_back(k + repair->index);
    add_length(static_cast<uint32_t>(p[header_length] | (p[header_length + 1] << 8)));
  }
  if (coded_length > static_cast<size_t>(protected_length)) return false;

  std::vector<uint8_t*> outputs;
  std::vector<std::vector<uint8_t>> decoded_lengths(missing.size(), std::vector<uint8_t>(4));
  std::vector<uint8_t*> length_outputs;
  size_t j = 0;
  for (const auto& slot : *slots) {
    if (slot->buffer.size() < static_cast<size_t>(protected_length)) {
      RTC_LOG(LS_WARNING) << "fec_recv recovery buffer is NULL";
      return false;
    }
    if (missing[j] >= static_cast<int>(protected_seqs.size())) {
      RTC_LOG(LS_WARNING) << "fec_recv fec_patch_seq not included in protect_seqs";
      return false;
    }
    slot->sequence_number = protected_seqs[missing[j]];
    outputs.push_back(slot->buffer.data());
    length_outputs.push_back(decoded_lengths[j].data());
    ++j;
  }
  const RsFecMatrix* matrix = codec_.GetMatrix(k, n);
  if (matrix == nullptr) {
    RTC_LOG(LS_WARNING) << "fec_recv recoverPacket: Create get rs parms failed";
    return false;
  }
  std::vector<const uint8_t*> length_sources;
  for (size_t i = 0; i < rows.size(); ++i) length_sources.push_back(&length_bytes[4 * i]);
  const int count = static_cast<int>(missing.size());
  if (codec_.DecodeVariable(matrix, sources.data(), lengths.data(), rows.data(), outputs.data(),
                            missing.data(), count) != 0 ||
      codec_.Decode(matrix, length_sources.data(), 4, rows.data(), length_outputs.data(),
                    missing.data(), count) != 0) {
    RTC_LOG(LS_WARNING) << "fec_recv decode fec failed";
    return false;
  }
  j = 0;
  for (const auto& slot : *slots) {
    const uint8_t* b = decoded_lengths[j++].data();
    const uint32_t length = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    if (length < 1 || length > static_cast<uint32_t>(protected_length)) {
      RTC_LOG(LS_WARNING) << "fec_recv recover size: " << length
                          << " exceeds max_protect_len: " << protected_length;
      return false;
    }
    slot->buffer.resize(slot->offset + length);
    uint16_t parsed = 0;
    if (!RsReadRtpSequence(slot->payload(), length, &parsed)) {
      RTC_LOG(LS_WARNING) << "fec_recv recover parse failed seq: " << slot->sequence_number
                          << ", len: " << length;
      return false;
    }
    if (parsed != slot->sequence_number) {
      RTC_LOG(LS_WARNING) << "fec_recv recover check seq failed, required seq: "
                          << slot->sequence_number << ", recover seq: " << parsed;
      return false;
    }
  }
  return true;
}

}  // namespace vexa
