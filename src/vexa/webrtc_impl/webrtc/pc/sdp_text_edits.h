#pragma once

// Line edits of session-description texts used by the session multiplexer:
// removing transport lines, removing one stream's SSRC lines, and keeping
// per-stream SSRC lines of incremental answers to rebuild the remote text.
// Lines are separated by "\n" (a "\r" before it stays part of the line);
// every edit writes each non-empty line it keeps followed by "\n".

#include <map>
#include <string>

namespace vexa {

// "none", "audio", "video", "both" for 0..3; empty otherwise.
std::string SdpMediaTypeName(int track_type);

// Drops the ICE candidate, credential and option lines and the crypto lines;
// the fingerprint and setup lines too unless `transport_kind` is 1.
std::string StripTransportLines(const std::string& text, int transport_kind);

// Drops the a=ssrc and a=ssrc-group lines of the stream's SSRCs of that type
// ("audio", "video" or "both"); "both" also takes the id off a=msid-semantic.
std::string RemoveStreamSsrcLines(const std::string& text, const std::string& stream_id,
                                  const std::string& type_name);

// The SSRC lines one stream contributes to the rebuilt remote description.
struct StreamSsrcLines {
  std::string audio_ssrc_lines;
  std::string video_ssrc_lines;
  bool is_publish = false;
};

struct IncrementalAnswerStore {
  std::map<std::string, StreamSsrcLines> streams;  // by stream id
  std::string remote_sdp_base;
};

// Files the a=ssrc lines of an incremental answer under their streams and
// keeps the rest as the base. An empty text clears the stream's lines of the
// track type (1 audio, 2 video).
void UpdateStreamRemoteSsrcLines(IncrementalAnswerStore* store, const std::string& stream_id,
                                 const std::string& text, int track_type);

// The base with every stream's SSRC lines after its media section.
std::string MergeIncrementalAnswer(IncrementalAnswerStore* store, const std::string& stream_id,
                                   const std::string& text, int track_type);

}  // namespace vexa
