// The media engine's own log file and the places of its other files.
//
// VXFileLog is a sink of the WebRTC log that appends each line, with a local
// time stamp, to "vexa.log" under the engine's base directory and keeps one
// backup ("vexa.log.bak") when the file reaches 10 MiB. A new sink moves a
// log left by an earlier run to the backup instead of emptying it. Remove a
// sink from the log (rtc::LogMessage::RemoveLogToStream) before destroying it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

class VXFileLog : public rtc::LogSink {
 public:
  static constexpr int64_t kMaxFileSize = 0xA00000;

  // Computes the path with GetLogFilePath (creating the sub-directory when
  // missing); the file is opened with the first line.
  VXFileLog();
  explicit VXFileLog(const std::string& directory);
  ~VXFileLog() override;

  using rtc::LogSink::OnLogMessage;
  // Appends FormatLogTimestamp() + " " + line. Lines logged from inside this
  // sink on the same thread (its own warnings) are dropped.
  void OnLogMessage(const std::string& line) override;

  // Closes the open file and renames it to the backup name, replacing the
  // previous backup; the next line opens a new file.
  void rotate();
  // Opens the file when none is open; rotates first when the open file has
  // reached the size limit.
  void ensure_open();
  // Size of the open file in bytes; 0 when none is open.
  int64_t current_size();

  const std::string& path() const { return path_; }

 private:
  void ensure_open_locked();
  void open_locked();
  void rotate_locked();
  int64_t current_size_locked();

  std::mutex mutex_;
  FILE* file_ = nullptr;
  const std::string directory_;
  const std::string path_;
  bool opened_before_ = false;
  bool write_failure_reported_ = false;
};

// Local time as "YYYY-MM-DD hh:mm:ss.mmm".
std::string FormatLogTimestamp();
std::string FormatLogTimestamp(std::chrono::system_clock::time_point time);

// The engine's base directory, ending with "/": the override when set, else
// "VedodADO/" in the user's application-data folder (created when missing).
std::string GetBaseDirectory();
// Overrides the base directory (must end with "/"); "" restores the default.
void SetBaseDirectory(const std::string& directory);

// Base directory + `directory` + "/" (unless that already ends with "/"),
// created when missing (one level), + "vexa.log".
std::string GetLogFilePath(const char* directory);

// Dump folders under the base directory; each call creates the folders it
// names when they are missing (one level at a time).
std::string GetAudioDumpDirectory();                          // base/audio/
std::string GetAudioDumpPath(const std::string& name);        // base/audio/<name>
std::string GetAudioGenDirectory();                           // base/audio/gen/
std::string GetAudioGenFilePath(const std::string& file_name);
std::string GetVideoDumpDirectory();                          // base/video/
std::string GetVideoDumpPath(const std::string& name);
std::string GetVideoGenDirectory();                           // base/video/gen/
std::string GetVideoGenFilePath(const std::string& file_name);

// Code pages understood by the text conversions. The system ("ANSI", "OEM",
// thread) code pages of this platform are UTF-8.
constexpr uint32_t kCodePageAnsi = 0;
constexpr uint32_t kCodePageOem = 1;
constexpr uint32_t kCodePageThreadAnsi = 3;
constexpr uint32_t kCodePageUtf8 = 65001;

// Whole-string conversions between narrow text in `code_page` and UTF-16.
// Malformed input is replaced by U+FFFD; an unsupported code page gives "".
std::u16string ToWideString(const std::string& text, uint32_t code_page);
std::string ToNarrowString(const std::u16string& text, uint32_t code_page);

// Bytes as lower-case hex. Compact: the pairs back to back. Otherwise rows of
// eight ("\n" before each row), a space after every byte, an extra space in
// the middle of each row, and a final "\n". Empty input gives "".
std::string ToHexText(const uint8_t* bytes, size_t length, bool compact);
std::string ToHexText(const std::vector<uint8_t>& bytes, bool compact);

}  // namespace vexa
