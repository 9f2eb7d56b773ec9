// Deny checks of the event-log sub-records whose fields the service can switch
// off one by one: each clears, in a record copied from its caller's, every
// checked field that `allowed` refuses.
#pragma once

#include <cstdint>
#include <functional>

class CaptureEventInfoMessage;
class DcRoomMessageMessage;
class DcUserMessageMessage;
class FirstFrameInfoMessage;
class PerfControlInfoMessage;
class PerformanceInfoMessage;
class StreamsInfoMessage;

namespace vedodado {

using AllowedField = std::function<bool(int32_t)>;

// First-frame records: the members after the tenth.
void ClearDeniedFields(FirstFrameInfoMessage* record, const AllowedField& allowed);
// Capture events: fields 1192 to 1194.
void ClearDeniedFields(CaptureEventInfoMessage* record, const AllowedField& allowed);
// Stream statistics: every field from 1006 up but 1007, 1015, 1021, 1022,
// 1049 to 1058 and 1112.
void ClearDeniedFields(StreamsInfoMessage* record, const AllowedField& allowed);
// Device load and controller state: every field.
void ClearDeniedFields(PerformanceInfoMessage* record, const AllowedField& allowed);
void ClearDeniedFields(PerfControlInfoMessage* record, const AllowedField& allowed);
// Message statistics: the fields from 1183 (users) and 1213 (rooms) up.
void ClearDeniedFields(DcUserMessageMessage* record, const AllowedField& allowed);
void ClearDeniedFields(DcRoomMessageMessage* record, const AllowedField& allowed);

}  // namespace vedodado
