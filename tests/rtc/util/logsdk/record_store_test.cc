#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/record/file_upload_registry.h"
#include "rtc/util/logsdk/src/record/memory_record_file.h"
#include "rtc/util/logsdk/src/record/record_file.h"
#include "rtc/util/logsdk/src/record/record_folders.h"
#include "tests/fakes/scoped_temp_dir.h"

namespace vedodado {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(RecordFileTest, FreshFileAppendReadAcknowledgeAndReopen) {
  corvane_test::ScopedTempDir dir;
  const std::string path = dir.path() + "/f";
  {
    RecordFile file;
    ASSERT_TRUE(file.Open(path, true, 4096));
    EXPECT_EQ(file.GetWriteOffset(), 20u);
    EXPECT_EQ(file.GetReadOffset(), 20u);
    EXPECT_EQ(file.GetAckedOffset(), 20u);
    EXPECT_EQ(file.GetUsedSize(), 0u);
    EXPECT_EQ(file.GetFreeSpace(), 4096u - 20u);
    ASSERT_TRUE(file.Append(Bytes("hello"), 5));
    ASSERT_TRUE(file.Append(Bytes("world!"), 6));
    EXPECT_EQ(file.GetWriteOffset(), 20u + 9u + 10u);
    EXPECT_EQ(file.RecordLength(20), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.RecordData(20)), 5), "hello");
    EXPECT_EQ(file.NextOffset(20), 29u);
    file.SetAckedOffset(29);
    // A record that does not fit is refused and changes nothing.
    EXPECT_FALSE(file.Append(Bytes(std::string(5000, 'x').c_str()), 5000));
    EXPECT_EQ(file.GetWriteOffset(), 39u);
  }
  RecordFile reopened;
  ASSERT_TRUE(reopened.Open(path, false, 4096));
  EXPECT_EQ(reopened.GetReadOffset(), 29u);  // resumes after the acknowledged record
  EXPECT_EQ(reopened.RecordLength(29), 6u);
}

TEST(RecordFileTest, OpenRejectsDamagedHeaders) {
  corvane_test::ScopedTempDir dir;
  const uint32_t page = 4096;
  struct Case {
    const char* name;
    uint32_t write;
    uint32_t acked;
    const char* magic;
    bool opens;
  } cases[] = {
      {"good", 40, 20, "para", true},
      {"write zero", 0, 0, "para", false},
      {"write inside header", 10, 0, "para", false},
      {"write past end", page + 1, 20, "para", false},
      {"acked past write", 40, 60, "para", false},
      {"bad magic", 40, 20, "arap", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/" + c.name;
    {
      RecordFile file;
      ASSERT_TRUE(file.Open(path, true, page));
      std::memcpy(file.GetDataArea() - 20, c.magic, 4);
      file.SetWriteOffset(c.write);
      std::memcpy(file.GetDataArea() - 20 + 16, &c.acked, 4);
    }
    RecordFile file;
    EXPECT_EQ(file.Open(path, false, page), c.opens) << c.name;
    if (!c.opens) EXPECT_EQ(file.GetErrorText(), "format version unsupport error") << c.name;
  }
  RecordFile missing;
  EXPECT_FALSE(missing.Open(dir.path() + "/missing", false, page));
  EXPECT_EQ(missing.GetErrorText(), "mmap file size error");
}

TEST(RecordFileTest, DamagedLengthWordEndsTheFile) {
  corvane_test::ScopedTempDir dir;
  RecordFile file;
  ASSERT_TRUE(file.Open(dir.path() + "/f", true, 4096));
  ASSERT_TRUE(file.Append(Bytes("abc"), 3));
  uint32_t huge = 1000;
  std::memcpy(file.GetDataArea(), &huge, 4);
  EXPECT_EQ(file.RecordLength(20), 0u);
  EXPECT_EQ(file.GetReadOffset(), file.GetWriteOffset());
}

TEST(MemoryRecordFileTest, RingWrapsAndFreesOnAcknowledgement) {
  MemoryRecordFile ring;
  ASSERT_TRUE(ring.Open("", false, 0));
  EXPECT_TRUE(ring.Append(Bytes(std::string(1048572, 'a')), 1048572));
  EXPECT_EQ(ring.GetFreeSpace(), 0u);
  ring.SetAckedOffset(ring.GetWriteOffset());
  EXPECT_EQ(ring.GetFreeSpace(), 1048576u);

  MemoryRecordFile wrap;
  ASSERT_TRUE(wrap.Open("", false, 0));
  const uint32_t first = 1048576 - 76 - 4;
  ASSERT_TRUE(wrap.Append(Bytes(std::string(first, 'b')), first));
  wrap.SetAckedOffset(100);  // pretend the head was acknowledged
  EXPECT_FALSE(wrap.Append(Bytes(std::string(146, 'c')), 146));
  EXPECT_EQ(wrap.GetWriteOffset(), 0u);
  EXPECT_EQ(wrap.wrap_mark(), first + 4);
  EXPECT_TRUE(wrap.Append(Bytes(std::string(96, 'd')), 96));
  EXPECT_EQ(wrap.GetWriteOffset(), 100u);
  EXPECT_EQ(wrap.RecordLength(wrap.wrap_mark()), 0u);
  std::string pending = wrap.GetPendingData();
  EXPECT_EQ(pending.size(), (first + 4 - 100) + 100u);  // older stretch first, then the newer
}

TEST(RecordStorageListTest, EraseNeverLeavesAStaleCurrentOrLast) {
  RecordStorageList list;
  auto a = list.PushBack(std::make_shared<MemoryRecordFile>());
  auto b = list.PushBack(std::make_shared<MemoryRecordFile>());
  EXPECT_EQ(list.Current(), a);
  EXPECT_EQ(list.Last(), b);
  list.Erase(b);
  EXPECT_EQ(list.Last(), a);
  list.Erase(a);
  EXPECT_EQ(list.Current(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
}

TEST(LogSdkConfigTest, DefaultsAndBandwidthStates) {
  LogSdkConfig config;
  EXPECT_EQ(config.GetUploadBatchSize(), 30u);
  EXPECT_EQ(config.GetRecordFileSize(), 1048576u);
  EXPECT_EQ(config.GetUploadAckTimeout(), 30000u);
  EXPECT_EQ(config.GetUploadMaxInterval(), 1000u);
  EXPECT_EQ(config.GetTextLogExpireTime(), 604800u);
  EXPECT_EQ(config.GetUploadInterval(), 20u);
  EXPECT_EQ(config.GetLogExpireTime(), 172800u);
  EXPECT_EQ(config.GetLogExpireNums(), 512u);
  EXPECT_EQ(config.GetMemoryUploadName(), "rtc_memory_upload");
  struct Row {
    int32_t state;
    uint32_t batch, interval, ack, max;
  } rows[] = {{2, 1, 120000, 120000, 120000}, {1, 1, 3000, 30000, 3000}, {0, 30, 20, 30000, 1000}};
  for (const Row& r : rows) {
    config.SetBandwidthState(r.state);
    EXPECT_EQ(config.GetUploadBatchSize(), r.batch) << r.state;
    EXPECT_EQ(config.GetUploadInterval(), r.interval) << r.state;
    EXPECT_EQ(config.GetUploadAckTimeout(), r.ack) << r.state;
    EXPECT_EQ(config.GetUploadMaxInterval(), r.max) << r.state;
  }
  config.SetUploadBatchSize(0);
  EXPECT_EQ(config.GetUploadBatchSize(), 30u);
  config.SetLogExpireTime(0);
  EXPECT_EQ(config.GetLogExpireTime(), 172800u);
  config.SetLogExpireTime(3600);
  EXPECT_EQ(config.GetLogExpireTime(), 3600u);
}

TEST(LogSdkConfigTest, RecoveryUploadNeedsHttpsAndAnAllowedHost) {
  LogSdkConfig config;
  config.SetLogWebsocketUrl("wss://log.example.net/report");
  struct Case {
    const char* url;
    bool allowed;
  } by_default[] = {{"https://log.example.net/up", true},
                    {"HTTPS://LOG.example.net:8443/up", true},
                    {"http://log.example.net/up", false},
                    {"https://evil.example.org/up", false},
                    {"https://user@evil.example.org/up", false},
                    {"", false}};
  for (const Case& c : by_default) EXPECT_EQ(config.IsRecoveryUploadUrlAllowed(c.url), c.allowed) << c.url;
  config.SetRecoveryUploadHosts({"upload.example.com"});
  EXPECT_TRUE(config.IsRecoveryUploadUrlAllowed("https://upload.example.com/x"));
  EXPECT_FALSE(config.IsRecoveryUploadUrlAllowed("https://log.example.net/up"));
}

TEST(FileUploadRegistryTest, AcknowledgementDeletesOnlyDeliveredClosedFiles) {
  FileUploadRegistry& registry = FileUploadRegistry::Instance();
  registry.ResetForTest();
  const std::string root = GetLogSdkConfig().GetLogRootDir();
  FileUtil::CreateDirs(root + "t/");
  const std::string f = root + "t/F";
  { std::FILE* file = std::fopen(f.c_str(), "w"); std::fclose(file); }
  registry.SetWriteFile(root + "t/W");
  registry.SetEndOffset(f, 178);
  registry.MarkClosed(f);
  registry.SetSequenceOffset(f, 7, 124);
  registry.SetSequenceOffset(f, 8, 178);
  registry.SetSentOffset(f, 178);
  registry.Acknowledge(7);
  EXPECT_EQ(registry.GetAckedOffset(f), 124u);
  EXPECT_TRUE(registry.HasSequence(f, 7));
  EXPECT_TRUE(FileUtil::Exists(f));
  registry.Acknowledge(8);
  EXPECT_FALSE(registry.Contains(f));
  EXPECT_FALSE(FileUtil::Exists(f));
  EXPECT_TRUE(registry.IsFullyRead("unknown"));
  registry.ResetForTest();
}

TEST(RecordFoldersTest, RemovalIsRestrictedToTheLogRoot) {
  corvane_test::ScopedTempDir outside;
  const std::string victim = outside.path() + "/keep";
  { std::FILE* file = std::fopen(victim.c_str(), "w"); std::fclose(file); }
  const std::string root = GetLogSdkConfig().GetLogRootDir();
  FileUtil::CreateDirs(root + "x/");
  const std::string inside = root + "x/gone";
  { std::FILE* file = std::fopen(inside.c_str(), "w"); std::fclose(file); }
  EXPECT_FALSE(RemoveLogFile(victim));
  EXPECT_FALSE(RemoveLogFile(root + "x/../../../" + FileUtil::GetFileName(victim)));
  EXPECT_TRUE(FileUtil::Exists(victim));
  EXPECT_TRUE(RemoveLogFile(inside));
  EXPECT_FALSE(FileUtil::Exists(inside));
}

TEST(FileLockTest, HeldLockExcludesOthersUntilUnlocked) {
  corvane_test::ScopedTempDir dir;
  FileLock first(dir.path() + "/_1");
  FileLock second(dir.path() + "/_1");
  ASSERT_TRUE(first.TryLock(false));
  EXPECT_FALSE(second.TryLock(false));
  first.Unlock();
  EXPECT_TRUE(second.TryLock(false));
}

TEST(RecordFoldersTest, NameFields) {
  EXPECT_EQ(NameProcessField("123_1_42"), "42");
  EXPECT_EQ(NameProcessField("plain"), "plain");
  EXPECT_EQ(NameTimeField("123_1_42"), 123);
  EXPECT_EQ(NameTimeField("x_1_42"), 0);
  EXPECT_EQ(RecordFileName(5, 1, "9"), "5_1_9");
}

}  // namespace
}  // namespace vedodado
