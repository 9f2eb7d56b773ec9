#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "rtc/util/logsdk/src/log_recovery.h"
#include "rtc/util/logsdk/src/log_sdk_config.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "rtc/util/logsdk/src/record/event_tracking_handler.h"
#include "rtc/util/logsdk/src/record/record_file.h"
#include "rtc/util/logsdk/src/record/record_folders.h"
#include "tests/fakes/http_test_server.h"
#include "tests/fakes/scoped_temp_dir.h"
#include "tests/fakes/test_pki.h"

namespace vedodado {
namespace {

class LogRecoveryUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki_.valid());
    leaf_ = pki_.Issue({}, {"127.0.0.1"});
    ca_ = dir_.path() + "/ca.pem";
    ASSERT_TRUE(pki_.WriteCaFile(ca_));
    setenv("SSL_CERT_FILE", ca_.c_str(), 1);
    GetLogSdkConfig().SetRecoveryUploadHosts({"127.0.0.1"});
    folder_ = GetLogSdkConfig().GetTextLogDir();
    FileUtil::CreateDirs(folder_);
    log_ = folder_ + "/2026-01-01_000000.log";
    std::ofstream(log_) << std::string(3000, 'L');
  }

  std::vector<std::string> FolderFiles(const std::string& suffix) {
    std::vector<std::string> out;
    for (const std::string& name : FileUtil::ListDir(folder_, 0)) {
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        out.push_back(name);
      }
    }
    return out;
  }

  corvane_test::ScopedTempDir dir_;
  fakes::TestPki pki_;
  fakes::TestCertificate leaf_;
  std::string ca_;
  std::string folder_;
  std::string log_;
};

TEST_F(LogRecoveryUploadTest, RefusedPiecesAreRetriedWithABoundedBackOff) {
  fakes::HttpTestServer server({false, true, leaf_.cert_pem, leaf_.key_pem}, [](const std::string&) {
    return fakes::HttpTestServer::Ok("{\"code\":1}", 500);
  });
  ASSERT_TRUE(server.Start());
  {
    LogRecoveryManager manager;
    manager.SetRetryPauseForTest(5);
    manager.SetUploadUrl(server.BaseUrl() + "/up");
    manager.AddJob(5, {log_}, false);
    manager.WaitForWorkers();
  }
  // Six attempts of the first piece, then the job waits on disk for the next start.
  EXPECT_EQ(server.requests().size(), 6u);
  EXPECT_EQ(FolderFiles(".zip").size(), 1u);
  EXPECT_EQ(FolderFiles(".json").size(), 1u);
  EXPECT_EQ(FolderFiles(".lock").size(), 1u);
}

TEST_F(LogRecoveryUploadTest, ReplyCodeFinishedEndsTheJob) {
  fakes::HttpTestServer server({false, true, leaf_.cert_pem, leaf_.key_pem}, [](const std::string&) {
    return fakes::HttpTestServer::Ok("{\"code\":4005}", 500);
  });
  ASSERT_TRUE(server.Start());
  {
    LogRecoveryManager manager;
    manager.SetRetryPauseForTest(5);
    manager.SetUploadUrl(server.BaseUrl() + "/up");
    manager.AddJob(6, {log_}, false);
    manager.WaitForWorkers();
  }
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(FolderFiles(".zip").empty());
  EXPECT_TRUE(FolderFiles(".lock").empty());
  EXPECT_TRUE(FileUtil::Exists(log_));
}

TEST_F(LogRecoveryUploadTest, UrlsOutsideTheAllowListGetNothing) {
  fakes::HttpTestServer server({false, true, leaf_.cert_pem, leaf_.key_pem}, [](const std::string&) {
    return fakes::HttpTestServer::Ok("{}", 200);
  });
  ASSERT_TRUE(server.Start());
  const std::string port = std::to_string(server.port());
  for (const std::string& url : {"http://127.0.0.1:" + port + "/up", "https://localhost:" + port + "/up"}) {
    LogRecoveryManager manager;
    manager.SetUploadUrl(url);
    manager.AddJob(7, {log_}, false);
    manager.WaitForWorkers();
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(FolderFiles(".zip").empty());
}

TEST_F(LogRecoveryUploadTest, JobWhoseLockCannotBeTakenIsSkipped) {
  fakes::HttpTestServer server({false, true, leaf_.cert_pem, leaf_.key_pem}, [](const std::string&) {
    return fakes::HttpTestServer::Ok("{}", 200);
  });
  ASSERT_TRUE(server.Start());
  // Every lock name the job can take in the next seconds is a folder: the
  // lock cannot be opened, so the job must not run without it.
  const int64_t now = NowMs();
  for (int64_t t = now; t < now + 3000; ++t) {
    FileUtil::CreateDir(folder_ + "/8_" + std::to_string(t) + ".lock");
  }
  LogRecoveryManager manager;
  manager.SetUploadUrl(server.BaseUrl() + "/up");
  manager.AddJob(8, {log_}, true);
  manager.WaitForWorkers();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(FolderFiles(".zip").empty());
  EXPECT_TRUE(FileUtil::Exists(log_));  // sources are kept
}

TEST(RecoveryPieceSizeTest, FollowsUploadTypeAndValue) {
  struct Case {
    int32_t type, value;
    uint64_t filesize, piece;
  } cases[] = {{0, 10, 1000000, 100001}, {0, 0, 1000000, 20480}, {0, -1, 1000, 1},
               {1, 4096, 1000, 4096}, {1, 0, 1000, 20480}, {5, -3, 1000, 20480}};
  for (const Case& c : cases) {
    RecoveryJob job;
    job.upload_type = c.type;
    job.upload_value = c.value;
    job.filesize = c.filesize;
    EXPECT_EQ(LogRecoveryManager::PieceSize(job), c.piece) << c.type << " " << c.value;
  }
}

TEST(RecoveryJobFileTest, RoundTripAndDefaultsForBadFiles) {
  corvane_test::ScopedTempDir dir;
  RecoveryJob job;
  job.job_id = 7;
  job.filename = "/x/7_1.zip";
  job.filesize = 5000000000ull;
  job.sendsize = 20480;
  job.upload_type = 1;
  job.upload_value = 1024;
  job.device_id = "d\"1";
  job.upload_url = "https://h/u";
  LogRecoveryManager::WriteJobFile(job, dir.path() + "/j.json");
  std::ifstream in(dir.path() + "/j.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("{\"device_id\":", 0), 0u);
  EXPECT_EQ(text.back(), '\n');
  RecoveryJob back = LogRecoveryManager::ReadJobFile(dir.path() + "/j.json");
  EXPECT_EQ(back.job_id, 7u);
  EXPECT_EQ(back.filesize, 5000000000ull);
  EXPECT_EQ(back.sendsize, 20480u);
  EXPECT_EQ(back.upload_value, 1024);
  EXPECT_EQ(back.device_id, "d\"1");
  std::ofstream(dir.path() + "/bad.json") << "[1,2]";
  EXPECT_EQ(LogRecoveryManager::ReadJobFile(dir.path() + "/bad.json").job_id, 0u);
}

TEST(MemoryPressureTest, UploadSideChecksWaitForAnEntryPointHoldingTheContextLock) {
  LogTransferRegisterApp("pressure");
  EventTrackingHandler& handler = EventTrackingHandler::Instance();
  handler.CheckMemoryPressure(100, false);
  EXPECT_FALSE(LogTransferIsEventDisabled("pressure", 42));
  LogTransferTick();
  EXPECT_TRUE(LogTransferIsEventDisabled("pressure", 42));
  EXPECT_TRUE(LogTransferIsEventDisabled("pressure", 0));   // full set at 3072 bytes or less
  EXPECT_FALSE(LogTransferIsEventDisabled("pressure", 4));  // kept by both sets
  handler.CheckMemoryPressure(1048576, false);
  LogTransferTick();
  EXPECT_FALSE(LogTransferIsEventDisabled("pressure", 42));
  handler.CheckMemoryPressure(200000, true);  // partial set
  EXPECT_TRUE(LogTransferIsEventDisabled("pressure", 42));
  EXPECT_FALSE(LogTransferIsEventDisabled("pressure", 0));
  handler.CheckMemoryPressure(1048576, true);
  EXPECT_FALSE(handler.down_sampling());
}

TEST(MemoryModeTest, RecordsGoToMemoryAndMoveToTheNextFile) {
  LogSdkConfig& config = GetLogSdkConfig();
  const std::string root = config.GetLogRootDir();
  EventTrackingHandler::Instance().ResetForTest();
  // A root under a plain file: no record file can be created.
  std::ofstream(root.substr(0, root.size() - 1) + ".blocker") << "x";
  config.SetLogRootDir(root.substr(0, root.size() - 1) + ".blocker/");
  {
    RecordWriterRegistry writers;
    EXPECT_EQ(writers.Write(1, "first"), 1);
    EXPECT_EQ(writers.WriteToMemoryFile("first"), 0);
    EXPECT_EQ(writers.WriteToMemoryFile("second"), 0);
    EXPECT_TRUE(config.IsMemoryUploadMode());
    config.SetLogRootDir(root);
    EXPECT_EQ(writers.Write(1, "third"), 0);
    EXPECT_FALSE(config.IsMemoryUploadMode());
  }
  std::vector<std::string> files = FileUtil::ListDir(GetPrepareDir(), 0);
  ASSERT_EQ(files.size(), 1u);
  RecordFile file;
  ASSERT_TRUE(file.Open(GetPrepareDir() + "/" + files[0], false, kDefaultRecordFileSize));
  std::vector<std::string> records;
  uint32_t at = 20;
  while (uint32_t n = file.RecordLength(at)) {
    records.emplace_back(reinterpret_cast<const char*>(file.RecordData(at)), n);
    at = file.NextOffset(at);
  }
  EXPECT_EQ(records, (std::vector<std::string>{"first", "second", "third"}));
  EventTrackingHandler::Instance().ResetForTest();
}

}  // namespace
}  // namespace vedodado
