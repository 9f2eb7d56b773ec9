// The member table of the per-stream statistics record: one row per record
// member, in member order. A row gives the member's field number and name in
// the event log's stream record, its value kind and the rules that fill it
// from the statistics objects of a report. The record, the parser, the wire
// writer and the tests are all driven by this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vedodado {

inline constexpr size_t kStreamStatsMemberCount = 801;

// Value kinds of the record members (32-bit enumerations are kEnum).
enum class StreamStatsKind : uint8_t {
  kBool,
  kInt32,
  kUint32,
  kInt64,
  kUint64,
  kFloat,
  kDouble,
  kString,
  kEnum,
  kListBool,
  kListInt32,
  kListUint32,
  kListInt64,
  kListDouble,
  kListString,
  kListEnum,
};

// Where a rule takes its value from.
enum class StreamStatsHow : uint8_t {
  kNone,        // empty rule slot
  kMember,      // the named member of the object, converted to the kind
  kDerived,     // the same, with a conversion of width or kind
  kComputed,    // set by code of the filler from several values
  kStreamInfo,  // set from the cache's stream information
  kRoomLevel,   // a network-quality level of the stream's room
};

// Statistics objects a rule reads: audio/video x inbound-rtp, outbound-rtp,
// track of a local stream, track of a remote stream.
enum StreamStatsSource : uint16_t {
  kAI = 1 << 0,
  kAO = 1 << 1,
  kAL = 1 << 2,
  kAR = 1 << 3,
  kVI = 1 << 4,
  kVO = 1 << 5,
  kVL = 1 << 6,
  kVR = 1 << 7,
  // Stream-information rules: every stream, audio streams, local and
  // remote video streams.
  kInfoALL = 1 << 8,
  kInfoAC = 1 << 9,
  kInfoVCL = 1 << 10,
  kInfoVCR = 1 << 11,
};

struct StreamStatsRule {
  uint16_t sources = 0;
  const char* key = nullptr;
  StreamStatsHow how = StreamStatsHow::kNone;
};

struct StreamStatsField {
  uint16_t member;
  uint16_t field_number;
  const char* field_name;
  StreamStatsKind kind;
  // The member is written for every object of its sources, with 0 or an
  // empty text when the statistic is missing.
  bool always;
  std::array<StreamStatsRule, 3> rules;
};

const std::array<StreamStatsField, kStreamStatsMemberCount>& StreamStatsFields();

bool IsListKind(StreamStatsKind kind);

// Members with a value translation (enumerations and offsets).
inline constexpr uint16_t kMemberVideoAbnormalCode = 473;
inline constexpr uint16_t kMemberAutoScc = 591;
inline constexpr uint16_t kMemberPrepFrontAecMode = 593;
inline constexpr uint16_t kMemberPrepFrontAecLevel = 594;
inline constexpr uint16_t kMemberPrepAecScene = 596;
inline constexpr uint16_t kMemberMicDagcType = 668;
inline constexpr uint16_t kMemberMicAagcType = 669;
inline constexpr uint16_t kMemberMicAinrType = 670;
inline constexpr uint16_t kMemberInputStreamState = 733;
// Members set from outside the object rules.
inline constexpr uint16_t kMemberStreamId = 221;
inline constexpr uint16_t kMemberUserId = 225;
inline constexpr uint16_t kMemberRoomId = 227;
inline constexpr uint16_t kMemberPcSessionId = 230;
inline constexpr uint16_t kMemberMediaType = 248;
inline constexpr uint16_t kMemberDirection = 251;
inline constexpr uint16_t kMemberStreamUserId = 253;
inline constexpr uint16_t kMemberFirstFlag = 290;
inline constexpr uint16_t kMemberRtcVid = 374;
inline constexpr uint16_t kMemberInterval = 417;
inline constexpr uint16_t kMemberFlagA = 437;
inline constexpr uint16_t kMemberFlagB = 438;
inline constexpr uint16_t kMemberHdrModelInfo = 439;
inline constexpr uint16_t kMemberRtcSessionId = 444;
inline constexpr uint16_t kMemberReportId = 252;
inline constexpr uint16_t kMemberE2eDelayTotal = 454;
// A received audio stream's two fixed values, 1.0 and 0.0.
inline constexpr uint16_t kMemberRecvFixedOne = 231;
inline constexpr uint16_t kMemberRecvFixedZero = 240;
// The user whose audio a received video stream is synchronised with.
inline constexpr uint16_t kMemberSyncAudioUserId = 725;
inline constexpr uint16_t kMemberTxNetworkLevel = 696;
inline constexpr uint16_t kMemberRxNetworkLevel = 697;
inline constexpr uint16_t kMemberNoRoomAndUser = 719;
inline constexpr uint16_t kMemberAuxStreamName = 742;
inline constexpr uint16_t kMemberAuxStreamAddr = 743;
// The six extra values of the stream description: the first four in the
// local video track's record, the last two in the local audio track's.
inline constexpr uint16_t kMemberStreamExtra1 = 789;
inline constexpr uint16_t kMemberStreamExtra5 = 793;

}  // namespace vedodado
