// Engine-side entry points of the event reporter: one free callable per
// reporter operation, named like the operation, taking the engine context
// followed by the operation's own parameters. Each looks up the context's log
// report (component 8) and its reporter and, when both exist, calls the
// operation on the caller's thread with the same arguments; without them it
// does nothing. They add no logging, filtering or change of thread.
//
// The operations are listed once below and every entry point is derived from
// the list and the operation's own signature. They live in namespace
// event_report: older report helpers of the public layer share some names.
#pragma once

#include <memory>
#include <utility>

#include "rtc/util/logsdk/event_reporter.h"

namespace vedodado {

class EngineContext;

// The reporter of the context's log report; empty without one.
std::shared_ptr<EventReporter> GetEventReporter(const std::shared_ptr<EngineContext>& context);

// The event operations, in the reporter's order.
#define VD_EVENT_REPORTER_EVENT_OPERATIONS(X) \
  X(ReportRtcSdkApiCall) \
  X(ReportRtcSdkCallback) \
  X(ReportRtcGetConfig) \
  X(ReportRtcGetConfigPhase) \
  X(ReportRtcReconnect) \
  X(ReportRtcReconnected) \
  X(ReportRtcGetAccess) \
  X(ReportRtcGetAccessPhase) \
  X(ReportRtcPreIceState) \
  X(ReportRtcPreIce) \
  X(ReportRtcPreConnection) \
  X(ReportRtcNodeChange) \
  X(ReportRtcReportPreIceResult) \
  X(ReportRtcIcmpPingEvent) \
  X(ReportRtcSignalingMsgError) \
  X(ReportRtcSignalingSendFeedback) \
  X(ReportRtcSignaling) \
  X(ReportRtcJoinRoom) \
  X(ReportRtcLeaveRoom) \
  X(ReportRtcBeginCreateOffer) \
  X(ReportRtcCreateOffer) \
  X(ReportRtcSetDescription) \
  X(ReportRtcRecvAnswer) \
  X(ReportRtcPublish) \
  X(ReportRtcSubscribe) \
  X(ReportFirstRemoteAudioRender) \
  X(ReportFirstRemoteVideoRender) \
  X(ReportRtcIceState) \
  X(ReportRtcPublishStat) \
  X(ReportRtcPublishFail) \
  X(ReportRtcSubscribeStat) \
  X(ReportRtcSubscribeFail) \
  X(ReportMediaStartProcess) \
  X(ReportRtcAudioDevice) \
  X(ReportRtcPermission) \
  X(ReportRtcTaskStatistics) \
  X(ReportRtcTransportStatistics) \
  X(ReportRtcMediaStatistics) \
  X(ReportRtcMessageStatistics) \
  X(ReportRtcError) \
  X(ReportRtcInvokeStatus) \
  X(ReportAudioDeviceEvent) \
  X(ReportRtcCryptError) \
  X(ReportRtcFirstFrame) \
  X(ReportRtcMuteRemote) \
  X(ReportSdkInitEngine) \
  X(ReportJoinRoom) \
  X(ReportRtcUdpProxy) \
  X(ReportP2pConnectionStatus) \
  X(ReportP2pConnectClosed) \
  X(ReportRtcDeviceError) \
  X(ReportRtcVideoDevice) \
  X(ReportRtcVideoCaptureEvent) \
  X(ReportRtcEncodeFirstFrame) \
  X(ReportRtcFirstFrameEncoded) \
  X(ReportRtcSendFirstPacket) \
  X(ReportRtcRecvFirstPacket) \
  X(ReportRtcRecvFirstFrame) \
  X(ReportRtcDecodeFirstFrame) \
  X(ReportRtcInterruptState) \
  X(ReportRtcAudioDeviceEvent) \
  X(ReportRtcSendSignaling) \
  X(ReportRtcIceWorkerInvoke) \
  X(ReportRtcNetDetectEvent) \
  X(ReportRtcMultiLinkState) \
  X(ReportRtcMultiLinkConfig) \
  X(ReportRtcResourceDownload) \
  X(ReportP2pNatProbeEvent) \
  X(ReportRtcSourceWanted) \
  X(ReportQaeApiCall)

// The session operations, in the reporter's order.
#define VD_EVENT_REPORTER_SESSION_OPERATIONS(X) \
  X(SetCommonDeviceId) \
  X(SetCommonField12) \
  X(SetCommonField13) \
  X(SetCommonField14) \
  X(SetCommonRtcSdkVersion) \
  X(SetCommonTimestampMs) \
  X(SetCommonRtcSdkGitCommit) \
  X(SetCommonField20) \
  X(SetCommonServerIp) \
  X(SetCommonConnectionId) \
  X(SetCommonConnectSessionId) \
  X(SetCommonField24) \
  X(SetCommonRtcSid) \
  X(SetCommonEngineSessionId) \
  X(SetCommonRtcBusinessId) \
  X(SetCommonField28) \
  X(SetCommonProjectKey) \
  X(SetCommonNetworkType) \
  X(SetCommonPeerConnectionIdV1) \
  X(SetCommonServerIpV1) \
  X(SetCommonConnectionIdV1) \
  X(SetCommonConnectSessionIdV1) \
  X(SetCommonField35) \
  X(SetCommonField819) \
  X(SetCommonOsVersion) \
  X(SetCommonAppVersion) \
  X(SetCommonAid) \
  X(SetCommonDeviceModel) \
  X(SetCommonDeviceBrand) \
  X(SetCommonLogSdkGitCommit) \
  X(SetCommonCommonExtraInfo) \
  X(SetCommonField912) \
  X(SetCommonP2pSessionId) \
  X(SetCommonField977) \
  X(SetCommonServerTimeMs) \
  X(SetCommonField1316) \
  X(SetCommonField1401) \
  X(SetCommonField1434) \
  X(SetCommonField1437) \
  X(SetCommonRomVersion) \
  X(SetCommonDevicePolicyId) \
  X(AddRoomInfoToList) \
  X(RemoveRoomInfoFromList) \
  X(SetRoomInfoRoomId) \
  X(SetRoomInfoUserId) \
  X(SetRoomInfoRtcSessionId) \
  X(SetRoomInfoRtcCallId) \
  X(SetRoomInfoField41) \
  X(SetRoomInfoField42) \
  X(SetRoomInfoRtcVid) \
  X(SetCommonRtcAppId)

// Session-table operations with an entry point of their own.
#define VD_EVENT_REPORTER_TABLE_OPERATIONS(X) \
  X(AddSession)                               \
  X(RemoveSession)                            \
  X(UpdateRoomInfoLists)

namespace event_report {

template <auto Operation, typename Signature = decltype(Operation)>
class ReporterEntry;

template <auto Operation, typename... Params>
class ReporterEntry<Operation, void (EventReporter::*)(Params...)> {
 public:
  void operator()(const std::shared_ptr<EngineContext>& context, Params... params) const {
    const std::shared_ptr<EventReporter> reporter = GetEventReporter(context);
    if (!reporter) return;
    (reporter.get()->*Operation)(std::forward<Params>(params)...);
  }
};

#define VD_EVENT_REPORTER_ENTRY(name) \
  inline constexpr ReporterEntry<&EventReporter::name> name{};
VD_EVENT_REPORTER_EVENT_OPERATIONS(VD_EVENT_REPORTER_ENTRY)
VD_EVENT_REPORTER_SESSION_OPERATIONS(VD_EVENT_REPORTER_ENTRY)
VD_EVENT_REPORTER_TABLE_OPERATIONS(VD_EVENT_REPORTER_ENTRY)
#undef VD_EVENT_REPORTER_ENTRY

}  // namespace event_report
}  // namespace vedodado
