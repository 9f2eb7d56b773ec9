// The process-wide book of upload progress per record storage: written,
// sent and acknowledged offsets, the offset after each sent sequence id, and
// the files being written and read. It deletes completely delivered files
// and bounds the number of tracked files. One mutex, held by every
// operation; the record store's handler is called under it, never the
// other way round.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vedodado {

struct FileUploadState {
  uint8_t closed = 0;
  uint32_t end_offset = 0;
  uint32_t sent_offset = 0;
  uint32_t acked_offset = 0;
  std::map<uint32_t, uint32_t> sequence_offsets;
};

class FileUploadRegistry {
 public:
  static FileUploadRegistry& Instance();

  void SetWriteFile(const std::string& name);
  std::string GetWriteFile();
  void SetUploadFile(const std::string& name);
  void SetOldFile(const std::string& name);
  bool Contains(const std::string& name);
  bool HasSentData(const std::string& name);
  uint32_t GetEndOffset(const std::string& name);
  uint32_t GetSentOffset(const std::string& name);
  uint32_t GetAckedOffset(const std::string& name);
  uint32_t GetSequenceOffset(const std::string& name, uint32_t seq);
  bool HasSequence(const std::string& name, uint32_t seq);
  std::string FindFileOfSequence(uint32_t seq);
  std::vector<std::string> ListFiles();
  bool IsFullyRead(const std::string& name);
  void MarkClosed(const std::string& name);
  void SetEndOffset(const std::string& name, uint32_t value);
  void SetSentOffset(const std::string& name, uint32_t value);
  void SetAckedOffset(const std::string& name, uint32_t value);
  void SetSequenceOffset(const std::string& name, uint32_t seq, uint32_t offset);
  void Acknowledge(uint32_t seq);

  // Tests only: forgets every entry and name.
  void ResetForTest();

 private:
  FileUploadRegistry() = default;
  void TrimOverflow();
  void DropStorage(const std::string& name);

  std::string write_file_;
  std::string upload_file_;
  std::string old_file_;
  std::map<std::string, FileUploadState> entries_;
  std::mutex mutex_;
};

}  // namespace vedodado
