#include "src/vexa/webrtc_impl/webrtc/pc/sdp_text_edits.h"

#include <algorithm>
#include <set>
#include <vector>

namespace vexa {
namespace {

std::vector<std::string> DescriptionLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

void WriteKeptLine(std::string& out, const std::string& line) {
  if (line.empty()) return;
  out += line;
  out += '\n';
}

// Splits at any of `delimiters`, dropping empty pieces.
std::vector<std::string> SplitDroppingEmpty(const std::string& text, const char* delimiters) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    const size_t at = text.find_first_of(delimiters, start);
    const size_t end = at == std::string::npos ? text.size() : at;
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool Contains(const std::string& line, const char* needle) {
  return line.find(needle) != std::string::npos;
}

std::string TrimBlanks(const std::string& text) {
  const char* blanks = " \n\r\t";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string SdpMediaTypeName(int track_type) {
  switch (track_type) {
    case 0: return "none";
    case 1: return "audio";
    case 2: return "video";
    case 3: return "both";
    default: return std::string();
  }
}

std::string StripTransportLines(const std::string& text, int transport_kind) {
  static const char* const kAlways[] = {"a=candidate", "a=ice-ufrag", "a=ice-pwd",
                                        "a=ice-options", "a=crypto"};
  std::string out;
  for (const std::string& line : DescriptionLines(text)) {
    bool drop = std::any_of(std::begin(kAlways), std::end(kAlways),
                            [&](const char* needle) { return Contains(line, needle); });
    if (transport_kind != 1 && (Contains(line, "a=fingerprint") || Contains(line, "a=setup"))) {
      drop = true;
    }
    if (!drop) WriteKeptLine(out, line);
  }
  return out;
}

std::string RemoveStreamSsrcLines(const std::string& text, const std::string& stream_id,
                                  const std::string& type_name) {
  const std::vector<std::string> lines = DescriptionLines(text);
  std::set<std::string> ssrcs;
  for (const std::string& line : lines) {
    if (!Contains(line, "a=ssrc")) continue;
    const std::vector<std::string> pieces = SplitDroppingEmpty(TrimBlanks(line), " :-");
    if (pieces.size() == 6 && pieces[2] == "msid" && pieces[3] == stream_id &&
        (type_name == "both" || pieces[5] == type_name)) {
      ssrcs.insert(pieces[1]);
    }
  }
  std::string out;
  for (std::string line : lines) {
    if (Contains(line, "a=ssrc-group")) {
      const std::vector<std::string> pieces = SplitDroppingEmpty(line, " ");
      if (std::any_of(pieces.begin(), pieces.end(),
                      [&](const std::string& p) { return ssrcs.count(p) != 0; })) {
        continue;
      }
    } else if (Contains(line, "a=ssrc")) {
      const std::vector<std::string> pieces = SplitDroppingEmpty(line, " :");
      if (pieces.size() >= 2 && ssrcs.count(pieces[1]) != 0) continue;
    } else if (Contains(line, "a=msid-semantic") && type_name == "both" && !stream_id.empty()) {
      const size_t at = line.find(stream_id);
      if (at != std::string::npos) line.erase(at, stream_id.size());
    }
    WriteKeptLine(out, line);
  }
  return out;
}

void UpdateStreamRemoteSsrcLines(IncrementalAnswerStore* store, const std::string& stream_id,
                                 const std::string& text, int track_type) {
  if (text.empty()) {
    auto it = store->streams.find(stream_id);
    if (it != store->streams.end()) {
      if (track_type == 1) it->second.audio_ssrc_lines.clear();
      if (track_type == 2) it->second.video_ssrc_lines.clear();
    }
    return;
  }
  const std::vector<std::string> lines = DescriptionLines(text);
  std::map<std::string, std::string> ssrc_streams;  // SSRC text -> stream id
  for (const std::string& line : lines) {
    if (!Contains(line, "a=ssrc")) continue;
    const std::vector<std::string> pieces = SplitDroppingEmpty(line, " :");
    if (pieces.size() == 5 && pieces[2] == "msid" &&
        (stream_id.empty() || stream_id == pieces[3])) {
      ssrc_streams[pieces[1]] = pieces[3];
    }
  }
  std::map<std::string, std::string> audio_groups;
  std::map<std::string, std::string> video_groups;
  std::string base;
  bool in_audio = false;
  for (const std::string& line : lines) {
    if (Contains(line, "a=mid:audio")) {
      in_audio = true;
      WriteKeptLine(base, line);
    } else if (Contains(line, "a=mid:video")) {
      in_audio = false;
      WriteKeptLine(base, line);
    } else if (Contains(line, "a=ssrc")) {
      for (const auto& [ssrc, stream] : ssrc_streams) {
        if (!Contains(line, ssrc.c_str())) continue;
        if (!line.empty()) (in_audio ? audio_groups : video_groups)[stream] += line + "\n";
        break;
      }
    } else if (Contains(line, "a=msid-semantic")) {
      WriteKeptLine(base, "a=msid-semantic: WMS");
    } else {
      WriteKeptLine(base, line);
    }
  }
  for (const auto& [stream, group] : audio_groups) {
    auto it = store->streams.find(stream);
    if (it != store->streams.end()) it->second.audio_ssrc_lines = group;
  }
  for (const auto& [stream, group] : video_groups) {
    auto it = store->streams.find(stream);
    if (it != store->streams.end()) it->second.video_ssrc_lines = group;
  }
  store->remote_sdp_base = base;
}

std::string MergeIncrementalAnswer(IncrementalAnswerStore* store, const std::string& stream_id,
                                   const std::string& text, int track_type) {
  UpdateStreamRemoteSsrcLines(store, stream_id, text, track_type);
  std::string out;
  for (std::string line : DescriptionLines(store->remote_sdp_base)) {
    if (line.empty()) continue;
    if (Contains(line, "a=msid-semantic")) {
      for (const auto& [id, entry] : store->streams) {
        if (!entry.is_publish) line += " " + id;
      }
      WriteKeptLine(out, line);
    } else if (Contains(line, "a=mid:audio")) {
      WriteKeptLine(out, line);
      for (const auto& [id, entry] : store->streams) out += entry.audio_ssrc_lines;
    } else if (Contains(line, "a=mid:video")) {
      WriteKeptLine(out, line);
      for (const auto& [id, entry] : store->streams) out += entry.video_ssrc_lines;
    } else {
      WriteKeptLine(out, line);
    }
  }
  return out;
}

}  // namespace vexa
