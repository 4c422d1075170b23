// How the module reads what it needs to reach the directory: the bind's
// password file, the directory's URI in every text, and the OWA settings
// read in the background from a slow directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../general/log_capture.h"
#include "general/host_probes.h"
#include "general/pl_general_settings.h"
#include "platform/adsi.h"
#include "platform/cache_component.h"
#include "platform/event_source.h"
#include "platform/wide_text.h"
#include "delay_proxy.h"
#include "staged_install.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "test_directory.h"

namespace {

using namespace std::chrono_literals;

std::string ThisHost() {
  std::string host, full;
  ReadComputerNames(host, full);
  return host;
}

// The test directory of this file, started on first use.
CTestDirectory& Directory() {
  static std::unique_ptr<CTestDirectory> directory;
  if (!directory) {
    directory = std::make_unique<CTestDirectory>();
    EXPECT_EQ(directory->Start(ThisHost()), "");
  }
  return *directory;
}

class CReadSettings : public CPLGeneralSettings {
 public:
  CReadSettings() {
    ResetCacheComponent();
    EXPECT_TRUE(InitializeCache());
    m_strHostName = ThisHost();
    m_strFullyQualifiedName = m_strHostName + ".hexmoor.test";
    m_OWAADConfig.InitPropertyTable();
    ForgetOWAConfigRead();
  }
  // The process's flag of a read done goes with the object: later tests
  // read afresh.
  ~CReadSettings() override { ForgetOWAConfigRead(); }
  bool ReadAgainPublished() const { return &GetOWAADConfig() != &m_OWAADConfig; }
  using CPLGeneralSettings::ForgetOWAConfigRead;
};

// The bind's name and password file, for the object's life.
class CBind {
 public:
  CBind(const std::string& passwordFile) {
    setenv("HX_LDAP_BINDDN", ("cn=admin," + std::string(CTestDirectory::kBase)).c_str(), 1);
    setenv("HX_LDAP_PASSWORD_FILE", passwordFile.c_str(), 1);
  }
  ~CBind() {
    unsetenv("HX_LDAP_BINDDN");
    unsetenv("HX_LDAP_PASSWORD_FILE");
  }
  CBind(const CBind&) = delete;
  CBind& operator=(const CBind&) = delete;
};

std::string MakeFifo(const CTempDir& dir) {
  const std::string fifo = dir.Path() + "password-fifo";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  return fifo;
}

// 20 MB in one line: it must never be sent as the password.
std::string MakeHugeFile(const CTempDir& dir) {
  const std::string huge = dir.Path() + "password-huge";
  std::ofstream(huge, std::ios::binary) << std::string(20u << 20, 'x');
  return huge;
}

}  // namespace

// A pipe, a device and a 20 MB file as the password file: the real module's
// start-up ends within seconds, and an event names the file and the reason.
TEST(DirectoryPasswordFile, PipeDeviceAndHugeFileEndStartUpWithAnEvent) {
  CTempDir dir;
  const std::string root = StageInstallCopy(dir.Path(), false);
  const std::string fifo = MakeFifo(dir);
  const std::string huge = MakeHugeFile(dir);
  const std::pair<std::string, std::string> files[] = {
      {fifo, "it is not a regular file"}, {"/dev/zero", "it is not a regular file"}, {huge, "it is longer than"}};
  for (const auto& [file, reason] : files) {
    std::filesystem::remove(dir.Path() + "events.txt");
    CBind bind(file);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunStagedModuleInChild(Directory(), dir.Path(), root, [](HxHost&) {})) << file;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << file;
    const std::string events = ReadFile(dir.Path() + "events.txt");
    EXPECT_NE(events.find("The directory password file " + file + " (HX_LDAP_PASSWORD_FILE) cannot be used: " +
                          reason),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("No bind is made without its password"), std::string::npos) << events;
  }
}

// Mistakes in the directory's URI and in the password file: no part of the
// password reaches an event or the debug log, at the start-up read or at a
// look-up; a password file that cannot be used is reported once until it
// changes, and a corrected file is read at the next connection.
TEST(DirectoryPasswordFile, NoMistakeShowsThePassword) {
  const std::string port = std::to_string(CTestDirectory::FreePort());
  const std::string host = "127.0.0.1:" + port;
  const char* uris[] = {
      "ldap://admin:S3cr3tPw@HOST/",     "ldap://admin:S3cr3tPw%40HOST/",     "ldap://admin:S3cr3tPw%40127.0.0.1/",
      "ldap://admin:S3cr3tPw/",          "ldap://admin:S3cr3tPw@/",           "admin:S3cr3tPw@HOST/",
      "admin:S3cr3tPw%40HOST",           "ldap:/admin:S3cr3tPw@HOST/",        "ldap:/admin:S3cr3tPw%40HOST/",
      "ldap//admin:S3cr3tPw@HOST/",      "ldap://admin:S3cr3t://Pw@HOST/",    "ldap://admin:S3cr3t Pw@HOST/",
      "ldap://admin:S3cr3t,Pw@HOST/",    "ldap://HOST/ ldap://admin:S3cr3tPw@HOST/",
      "ldap://admin%3AS3cr3tPw@HOST/",   "ldap://HOST/??x-bindpw=S3cr3tPw",   "ldap://admin:S3cr3tPw%2540HOST/",
      "ldaps://admin:S3cr3tPw%40HOST/",  "ldap://admin:S3cr3tPw%4/",
  };
  CTempDir dir;
  const std::string folder = dir.Path();
  auto write = [&](const char* name, const std::string& content) {
    std::ofstream(folder + name, std::ios::binary) << content;
    return folder + name;
  };
  const std::string passwordFiles[] = {
      "S3cr3tPw",                                        // the password typed in the file's place
      "./S3cr3tPw",                                      // a relative name
      write("second-line", "\nS3cr3tPw\n"),              // the password on the wrong line
      write("long", std::string(5000, 'S') + "3cr3tPw"), // longer than a password file
      write("zero", std::string("S3cr3t\0Pw\n", 10)),    // a zero byte
      MakeFifo(dir),
  };
  SetEventReportFile(folder + "events.txt");
  CLogCapture log;
  {
    CReadSettings s;
    ASSERT_TRUE(s.GetEventLog().Register("Quenlith Pellora"));
    auto readAndLookUp = [&](const std::string& user) {
      CReadSettings::ForgetOWAConfigRead();
      EXPECT_LT(s.ReadOWAAD(), 0);
      std::string value;
      EXPECT_LT(s.GetADProperty(ci_string(user.c_str()), "msExchUserCulture", value, "", "", true), 0);
    };
    int n = 0;
    for (std::string uri : uris) {
      for (size_t at; (at = uri.find("HOST")) != std::string::npos;) uri.replace(at, 4, host);
      setenv("LDAPURI", uri.c_str(), 1);
      readAndLookUp("DOM\\uri" + std::to_string(n++));
    }
    CDelayProxy proxy(Directory().Port(), 0ms);
    setenv("LDAPURI", proxy.Uri().c_str(), 1);
    for (const std::string& file : passwordFiles) {
      CBind bind(file);
      readAndLookUp("DOM\\file" + std::to_string(n++));
      readAndLookUp("DOM\\file" + std::to_string(n++));
    }
    // Corrected (here: given a first line, a wrong password) and read at
    // the next connection, which the directory refuses.
    CBind bind(passwordFiles[2]);
    write("second-line", "S3cr3tPw\n");
    std::string value;
    EXPECT_EQ(s.GetADProperty(ci_string("DOM\\corrected"), "msExchUserCulture", value, "", "", true),
              HRESULT_FROM_WIN32(1326));
  }
  SetEventReportFile("");
  unsetenv("LDAPURI");
  const std::string events = ReadFile(folder + "events.txt");
  std::string all = events;
  for (const std::string& line : CLogCapture::Taken()) all += line + "\n";
  for (const char* part : {"S3cr3t", "cr3tPw", "3cr3tPw"}) EXPECT_EQ(all.find(part), std::string::npos) << all;
  // Every mistake was reported, each unusable file once.
  EXPECT_GE(std::count(events.begin(), events.end(), '\n'), static_cast<long>(std::size(uris)));
  for (const std::string& file : {passwordFiles[2], passwordFiles[3], passwordFiles[4], passwordFiles[5]}) {
    size_t count = 0;
    const std::string named = "The directory password file " + file + " (HX_LDAP_PASSWORD_FILE) cannot be used";
    for (size_t at = events.find(named); at != std::string::npos; at = events.find(named, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << file << "\n" << events;
  }
  EXPECT_NE(events.find("named by a value that is not an absolute path (not shown"), std::string::npos) << events;
  EXPECT_NE(events.find("ldap://[not shown: not a host and port]/"), std::string::npos) << events;
}

// A directory that takes 1.2 s a reply: the start-up read runs out of its
// 5 s, and the background read, with a limit of its own, reads the rules
// on one connection with one bind, as the start-up read did.
TEST(DirectoryOWARead, SlowDirectoryHasItsRulesReadInTheBackground) {
  CDelayProxy proxy(Directory().Port(), 1200ms);
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CReadSettings s;
  EXPECT_EQ(s.ReadOWAADOrLater(), HRESULT_FROM_WIN32(8226));
  EXPECT_EQ(proxy.Accepted(), 1);
  EXPECT_EQ(s.GetOWAADConfig().m_nFileAccessControlOnPublicComputers, 0);
  for (int i = 0; i < 250 && !s.ReadAgainPublished(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(s.ReadAgainPublished());
  EXPECT_EQ(s.GetOWAADConfig().m_nFileAccessControlOnPublicComputers, 1);
  EXPECT_EQ(s.GetOWAADConfig().m_vBlockedFileTypes, (std::vector<ci_string>{".exe", ".bat"}));
  EXPECT_EQ(proxy.Accepted(), 2);
  unsetenv("LDAPURI");
}

// The directory goes silent while the background read waits on it: what
// TerminateFilter does ends that read at once instead of waiting out its
// long limit, so the host waits no longer than for a request's look-up.
TEST(DirectoryOWARead, TerminationCutsTheBackgroundRead) {
  CDelayProxy proxy(Directory().Port(), 1200ms);
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CReadSettings s;
  EXPECT_EQ(s.ReadOWAADOrLater(), HRESULT_FROM_WIN32(8226));
  for (int i = 0; i < 50 && proxy.Accepted() < 2; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(proxy.Accepted(), 2);
  proxy.BlackHoleExisting();
  const auto start = std::chrono::steady_clock::now();
  s.Uninitialize();  // what TerminateFilter does
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(s.ReadAgainPublished());
  // A read cut short judged nothing: the directory is not taken for dead.
  EXPECT_EQ(ADsBackOffFailure(L"LDAP://rootDSE"), S_OK);
  unsetenv("LDAPURI");
}

// The background read binds with credentials not yet accepted (their file
// was written again) to a directory that has gone silent: it holds the turn
// of such binds no longer than a request's look-up would, so requests are
// not each held for a whole limit for as long as the read's own.
TEST(DirectoryOWARead, BackgroundBindHoldsRequestsNoLongerThanALookUp) {
  CDelayProxy proxy(Directory().Port(), 1200ms);
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CTempDir dir;
  const std::string file = dir.Write("password", "C0rrect-S3cret\n");
  setenv("HX_LDAP_BINDDN", ("cn=Service," + std::string(CTestDirectory::kBase)).c_str(), 1);
  setenv("HX_LDAP_PASSWORD_FILE", file.c_str(), 1);
  CReadSettings s;
  const auto start = std::chrono::steady_clock::now();
  std::thread rewrite([&] {
    std::this_thread::sleep_for(2s);
    dir.Write("password", "C0rrect-S3cret\n");
    std::this_thread::sleep_until(start + 4500ms);
    proxy.BlackHoleNew(true);
  });
  EXPECT_EQ(s.ReadOWAADOrLater(), HRESULT_FROM_WIN32(8226));
  rewrite.join();
  std::this_thread::sleep_until(start + 6s);
  std::string value;
  EXPECT_NE(s.GetADProperty(ci_string("HEXMOOR\\alice"), "msExchUserCulture", value, "UserContext=b1", "", false),
            S_OK);
  const auto second = std::chrono::steady_clock::now();
  EXPECT_NE(s.GetADProperty(ci_string("HEXMOOR\\bob"), "msExchUserCulture", value, "UserContext=b2", "", false),
            S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - second, 1s);
  s.Uninitialize();
  unsetenv("HX_LDAP_BINDDN");
  unsetenv("HX_LDAP_PASSWORD_FILE");
  unsetenv("LDAPURI");
}
