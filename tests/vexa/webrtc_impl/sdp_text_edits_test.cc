#include <gtest/gtest.h>

#include "src/vexa/webrtc_impl/webrtc/pc/sdp_text_edits.h"

namespace {

TEST(SdpTextEdits, StripTransportLinesByTransportKind) {
  const std::string text =
      "v=0\r\na=ice-ufrag:u\r\na=ice-pwd:p\r\n\r\na=ice-options:trickle\r\n"
      "a=candidate:1 1 udp 1 1.2.3.4 9 typ host\r\na=crypto:0 X inline:K\r\n"
      "a=fingerprint:sha-256 AA\r\na=setup:actpass\r\na=mid:audio";
  EXPECT_EQ(vexa::StripTransportLines(text, 0), "v=0\r\n\r\na=mid:audio\n");
  EXPECT_EQ(vexa::StripTransportLines(text, 1),
            "v=0\r\n\r\na=fingerprint:sha-256 AA\r\na=setup:actpass\r\na=mid:audio\n");
}

const char kRemote[] =
    "a=msid-semantic: WMS pubA subB\r\n"
    "a=mid:audio\r\n"
    "a=ssrc-group:FID 11 12\r\n"
    "a=ssrc:11 msid:pubA t1-audio\r\n"
    "a=ssrc:11 cname:c\r\n"
    "a=ssrc:21 msid:subB t2-audio\r\n"
    "a=mid:video\r\n"
    "a=ssrc:31 msid:pubA t1-video\r\n"
    "a=ssrc:41 msid:pub-A t3-video\r\n";

TEST(SdpTextEdits, RemoveStreamSsrcLinesTable) {
  struct Case {
    const char* stream;
    const char* type;
    const char* expected;
  };
  const Case cases[] = {
      {"pubA", "audio",
       "a=msid-semantic: WMS pubA subB\r\na=mid:audio\r\na=ssrc:21 msid:subB t2-audio\r\n"
       "a=mid:video\r\na=ssrc:31 msid:pubA t1-video\r\na=ssrc:41 msid:pub-A t3-video\r\n"},
      {"pubA", "both",
       "a=msid-semantic: WMS  subB\r\na=mid:audio\r\na=ssrc:21 msid:subB t2-audio\r\n"
       "a=mid:video\r\na=ssrc:41 msid:pub-A t3-video\r\n"},
      // A stream id with a minus sign splits into more pieces: not recognised.
      {"pub-A", "video", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stream) + "/" + c.type);
    const std::string out = vexa::RemoveStreamSsrcLines(kRemote, c.stream, c.type);
    if (c.expected == nullptr) {
      EXPECT_EQ(out, std::string(kRemote));
    } else {
      EXPECT_EQ(out, c.expected);
    }
  }
}

TEST(SdpTextEdits, IncrementalAnswersMergeIntoTheBase) {
  vexa::IncrementalAnswerStore store;
  store.streams["A"];
  store.streams["B"];
  store.streams["P"].is_publish = true;
  store.streams["P"].audio_ssrc_lines = "a=ssrc:9 msid:P p-audio\r\n";
  const std::string answer_a =
      "v=0\r\na=msid-semantic: WMS A\r\na=mid:audio\r\na=ssrc:12 msid:A a-audio\r\n"
      "a=ssrc:123 cname:x\r\na=mid:video\r\na=ssrc:77 msid:A a-video\r\n";
  std::string merged = vexa::MergeIncrementalAnswer(&store, "A", answer_a, 3);
  // SSRC 123 contains "12" and joins stream A's audio group.
  EXPECT_EQ(merged,
            "v=0\r\na=msid-semantic: WMS A B\na=mid:audio\r\n"
            "a=ssrc:12 msid:A a-audio\r\na=ssrc:123 cname:x\r\na=ssrc:9 msid:P p-audio\r\n"
            "a=mid:video\r\na=ssrc:77 msid:A a-video\r\n");
  // An empty text clears only that stream's lines of the track type.
  merged = vexa::MergeIncrementalAnswer(&store, "A", "", 1);
  EXPECT_EQ(merged,
            "v=0\r\na=msid-semantic: WMS A B\na=mid:audio\r\na=ssrc:9 msid:P p-audio\r\n"
            "a=mid:video\r\na=ssrc:77 msid:A a-video\r\n");
  // Lines before the audio section are filed as video.
  vexa::IncrementalAnswerStore early;
  early.streams["A"];
  vexa::UpdateStreamRemoteSsrcLines(&early, "", "a=ssrc:5 msid:A x\r\na=mid:audio\r\n", 1);
  EXPECT_EQ(early.streams["A"].video_ssrc_lines, "a=ssrc:5 msid:A x\r\n");
  EXPECT_EQ(early.remote_sdp_base, "a=mid:audio\r\n");
}

}  // namespace
