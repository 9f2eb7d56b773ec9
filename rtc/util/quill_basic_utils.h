// Small shared helpers of the public layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace vedodado {

// a + "_" + b; just a when b is empty.
std::string JoinWithUnderscore(const std::string& a, const std::string& b);

// Compact JSON text of the value on one line, ending in one line feed.
std::string JsonToString(const Json::Value& value);

// The local time as year, month, day, hour, minute, second (two digits
// each after the year) and milliseconds (three digits), nothing between:
// 17 characters for four-digit years.
std::string TimeStampText();
// The same for a wall-clock time in 100-nanosecond units since 1970.
std::string TimeStampTextOf(int64_t time_100ns);

// Media-device types share one value space: -1, 0, 1, 5 are audio devices,
// 2, 3, 4 video devices. The narrow types number them 0, 1, 2.
bool IsAudioDeviceType(int32_t device_type);
int32_t ToAudioDeviceType(int32_t device_type);  // 0→0, 1→1, 5→2, else -1
bool IsVideoDeviceType(int32_t device_type);
int32_t ToVideoDeviceType(int32_t device_type);  // 2→0, 3→1, 4→2, else -1

// Audio routes 1..5 keep their value, anything else is -1 (unknown).
int32_t ToAudioRoute(int32_t route);
// "AUDIO_ROUTE_HEADSET" .. "AUDIO_ROUTE_HEADSET_USB", else
// "AUDIO_ROUTE_UNKNOWN".
std::string AudioRouteName(int32_t route);

// Default video bitrate in kbps for a pixel count and frame rate.
uint32_t GetDefaultVideoKbps(int32_t pixels, int32_t fps);

bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Host-name syntax: 1..253 characters, labels of 1..63 letters, digits and
// "-", no label starting or ending with "-", no leading or trailing ".".
bool IsValidHostName(const std::string& text);

// Debug traces of the signaling and network code; they discard what they
// are given.
// Pieces of `text` between characters of `delimiters`, in order. Mode 1
// keeps empty pieces and always the tail; mode 0 drops empty pieces and
// keeps the tail only after at least one delimiter (a text without any
// delimiter gives nothing); any other mode gives nothing.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters,
                                     int mode);

void DebugTrace(const std::string& text);
void DebugTracef(const char* format, ...);

}  // namespace vedodado
