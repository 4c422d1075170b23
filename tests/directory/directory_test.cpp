#include <gtest/gtest.h>
#include <ldap.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../general/log_capture.h"
#include "general/ad_prop.h"
#include "general/ad_user_config.h"
#include "general/host_probes.h"
#include "general/pl_general_settings.h"
#include "host/hx_module.h"
#include "platform/adsi.h"
#include "platform/directory_back_off.h"
#include "platform/directory_health.h"
#include "platform/cache_component.h"
#include "platform/event_source.h"
#include "platform/wide_text.h"
#include "delay_proxy.h"
#include "support/temp_dir.h"
#include "staged_install.h"
#include "test_directory.h"
#include "support/file_text.h"

namespace fs = std::filesystem;

namespace {

std::string ThisHost() {
  std::string host, full;
  ReadComputerNames(host, full);
  return host;
}

// The test directory, started on first use and stopped with the program;
// look-ups go to it from now on unless `use` is false.
CTestDirectory& Directory(bool use = true) {
  static std::unique_ptr<CTestDirectory> directory;
  if (!directory) {
    directory = std::make_unique<CTestDirectory>();
    // A user whose culture is a megabyte, far past what a look-up takes.
    auto user = [](const std::string& name, size_t cultureBytes) {
      return "dn: cn=" + name + ",cn=Users,dc=hexmoor,dc=test\nobjectClass: user\ncn: " + name +
             "\nobjectCategory: person\nsAMAccountName: " + name +
             "\nmsExchUserCulture: " + std::string(cultureBytes, 'x') + "\n";
    };
    // And the longest value taken, and one byte more.
    const std::string huge = user("huge", size_t{1} << 20) + "\n" + user("longest", kADValueMaxBytes) + "\n" +
                             user("toolong", kADValueMaxBytes + 1);
    const std::string error = directory->Start(ThisHost(), huge);
    EXPECT_EQ(error, "");
  }
  if (use) setenv("LDAPURI", directory->Uri().c_str(), 1);
  return *directory;
}

class CDirectorySettings : public CPLGeneralSettings {
 public:
  CDirectorySettings() {
    ResetCacheComponent();
    EXPECT_TRUE(InitializeCache());
  }
  void SetHost(const std::string& host) {
    m_strHostName = host;
    m_strFullyQualifiedName = host + ".hexmoor.test";
  }
  COWAADConfig& Owa() { return m_OWAADConfig; }
  using CPLGeneralSettings::ForgetOWAConfigRead;
};

// A simple bind of the directory's administrator (or of `name`) with
// `password`, set up for the object's life.
class CBindAs {
 public:
  CBindAs(const CTempDir& dir, const char* password, const char* name = "admin") {
    const std::string file = dir.Path() + "bind-password";
    if (password != nullptr) std::ofstream(file) << password << "\n";
    setenv("HX_LDAP_BINDDN", ("cn=" + std::string(name) + "," + std::string(CTestDirectory::kBase)).c_str(), 1);
    setenv("HX_LDAP_PASSWORD_FILE", file.c_str(), 1);
  }
  ~CBindAs() {
    unsetenv("HX_LDAP_BINDDN");
    unsetenv("HX_LDAP_PASSWORD_FILE");
  }
};

// A second directory whose service account has another password, as the
// first one's would after the password was changed there.
CTestDirectory& ChangedPasswordDirectory() {
  static std::unique_ptr<CTestDirectory> directory;
  if (!directory) {
    directory = std::make_unique<CTestDirectory>();
    const std::string error =
        directory->Start(ThisHost(), "", {{"userPassword: C0rrect-S3cret", "userPassword: Changed-S3cret"}});
    EXPECT_EQ(error, "");
  }
  return *directory;
}

bool Logged(const std::string& part) {
  for (const std::string& line : CLogCapture::Taken()) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

int CountLogged(const std::string& part) {
  int n = 0;
  for (const std::string& line : CLogCapture::Taken()) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// The searches that reached the test directory with `term` in their filter.
int Searches(const std::string& term) { return Directory(false).CountLogged(term); }

HRESULT Culture(CDirectorySettings& s, const char* user, std::string& value, const char* cookie = "",
                const char* sid = "") {
  return s.GetADProperty(ci_string(user), "msExchUserCulture", value, cookie, sid, false);
}

std::chrono::steady_clock::duration Elapsed(std::chrono::steady_clock::time_point since) {
  return std::chrono::steady_clock::now() - since;
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

VARIANT TextList(std::initializer_list<const char*> texts, bool withNumber) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(texts.size() + (withNumber ? 1 : 0)), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  LONG i = 0;
  for (const char* t : texts) {
    _variant_t v(t);
    SafeArrayPutElement(array, &i, &v);
    ++i;
  }
  if (withNumber) {
    _variant_t n(LONG{7});
    SafeArrayPutElement(array, &i, &n);
  }
  VARIANT list;
  VariantInit(&list);
  list.vt = VT_ARRAY | VT_VARIANT;
  list.parray = array;
  return list;
}

}  // namespace

// Holders convert what the directory gives and keep their value on refusal.
TEST(DirectoryHolders, ConvertOrKeep) {
  int number = 5;
  TReadADProp<int> integer(&number, "n", kADPropInteger);
  _variant_t digits("42abc");
  EXPECT_EQ(integer.ReadVariant(digits), S_OK);
  EXPECT_EQ(number, 42);
  VARIANT flag;
  VariantInit(&flag);
  flag.vt = VT_BOOL;
  EXPECT_EQ(integer.ReadVariant(flag), E_INVALIDARG);
  EXPECT_EQ(number, 42);

  // Lists take plain texts and the string part of DN-with-string values,
  // skip anything else, and append on every read.
  std::vector<ci_string> list;
  TReadADProp<std::vector<ci_string>> reader(&list, "l", kADPropList);
  VARIANT first = TextList({".doc", "S:4:.pdf:CN=x,DC=y"}, true);
  EXPECT_EQ(reader.ReadVariant(first), S_OK);
  VariantClear(&first);
  VARIANT second = TextList({".doc"}, false);
  EXPECT_EQ(reader.ReadVariant(second), S_OK);
  VariantClear(&second);
  std::string text = "x;";
  reader.GetValueAsString(text);
  EXPECT_EQ(text, "x;.doc;.pdf;.doc;");
}

TEST(DirectoryOWAConfig, StartUpReadsTheVirtualDirectory) {
  Directory();
  CLogCapture log;
  CDirectorySettings s;
  s.SetHost(ThisHost());
  s.Owa().InitPropertyTable();
  ASSERT_EQ(s.ReadOWAAD(), S_OK);
  const COWAADConfig& c = s.GetOWAADConfig();
  // Two "owa*" directories: the one the search gives last (in the
  // directory's order) is read.
  EXPECT_EQ(c.m_nVersion, 2);
  EXPECT_EQ(c.m_nFileAccessControlOnPublicComputers, 1);
  EXPECT_EQ(c.m_nFileAccessControlOnPrivateComputers, 3);
  EXPECT_EQ(c.m_nActionForUnknownFileAndMIMETypes, 2);
  EXPECT_EQ(c.m_strDefaultTheme, "base");
  EXPECT_EQ(ToStd(c.m_strMaxTranscodableDocumentSize), "5000");
  EXPECT_EQ(c.m_vAllowedFileTypes, (std::vector<ci_string>{".doc", ".pdf"}));
  EXPECT_EQ(c.m_vBlockedFileTypes, (std::vector<ci_string>{".exe", ".bat"}));
  EXPECT_EQ(c.m_vForceSaveMimeTypes, (std::vector<ci_string>{"text/html"}));
  // Attributes the directory does not hold keep their defaults.
  EXPECT_EQ(c.m_nDefaultClientLanguage, -1);
  EXPECT_EQ(c.m_nMailboxFolderSet, -1);
  EXPECT_TRUE(c.m_vTranscodingFileTypes.empty());
  EXPECT_TRUE(Logged("GetOWAWebSiteCN succeeded.  OWA Path is <cn=owa (Exchange Back End),"));

  // Read once per process: a later start-up keeps what was read.
  CDirectorySettings again;
  again.SetHost("elsewhere");
  again.Owa().InitPropertyTable();
  EXPECT_EQ(again.ReadOWAAD(), S_OK);
  EXPECT_EQ(again.GetOWAADConfig().m_nVersion, 0);
}

// A server the directory does not know is a failed read, not a read that
// found nothing; so is a directory that cannot be reached.
TEST(DirectoryOWAConfig, UnknownServerOrNoDirectoryFails) {
  Directory();
  CLogCapture log;
  COWAADConfig config;
  config.InitPropertyTable();
  config.m_wstrServerName = L"unknown-server";
  EXPECT_EQ(config.ReadProperties(L""), static_cast<HRESULT>(0x80072030u));
  EXPECT_TRUE(Logged("GetOWAWebSiteCN ExecuteSearch failed LDAP://CN=HTTP,CN=Protocols,CN=unknown-server,"));
  EXPECT_EQ(config.m_nMailboxFolderSet, -1);

  const std::string port = std::to_string(CTestDirectory::FreePort());
  setenv("LDAPURI", ("ldap://127.0.0.1:" + port + "/").c_str(), 1);
  EXPECT_LT(config.ReadProperties(L""), 0);
  EXPECT_TRUE(Logged("[COWAADConfig::ReadProperties] Could not get rootDSE 0x8007203a"));
  Directory();
}

// Every reply held 1.5 s: the read's six directory operations would take
// 9 s, but they share one limit, and the read fails as a time-out once it
// has spent it.
TEST(DirectoryOWAConfig, OneLimitBoundsTheWholeRead) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(1500));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  COWAADConfig config;
  config.InitPropertyTable();
  config.m_wstrServerName = WideFromBytes(ThisHost());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(config.ReadProperties(L""), HRESULT_FROM_WIN32(8226));
  EXPECT_LT(Elapsed(start), std::chrono::milliseconds(kADsTimeLimitSeconds * 1000 + 2500));
  Directory();
}

// A read that failed at start-up is read again in the background once the
// directory's probe finds it answering, and an event says so.
TEST(DirectoryOWAConfig, FailedStartUpReadIsReadAgain) {
  ADsSetRetryInterval(std::chrono::seconds(1));
  const int port = CTestDirectory::FreePort();
  setenv("LDAPURI", ("ldap://127.0.0.1:" + std::to_string(port) + "/").c_str(), 1);
  CTempDir dir;
  SetEventReportFile(dir.Path() + "events.txt");
  {
    CDirectorySettings s;
    ASSERT_TRUE(s.GetEventLog().Register("Quenlith Pellora"));
    s.SetHost(ThisHost());
    s.Owa().InitPropertyTable();
    CDirectorySettings::ForgetOWAConfigRead();
    EXPECT_LT(s.ReadOWAADOrLater(), 0);
    EXPECT_TRUE(s.GetOWAADConfig().m_vBlockedFileTypes.empty());
    CDelayProxy proxy(Directory(false).Port(), std::chrono::milliseconds(0), port);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    std::string value;
    EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value), S_OK);  // the probe
    for (int i = 0; i < 100 && s.GetOWAADConfig().m_nVersion != 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(s.GetOWAADConfig().m_nFileAccessControlOnPublicComputers, 1);
    EXPECT_EQ(s.GetOWAADConfig().m_vBlockedFileTypes, (std::vector<ci_string>{".exe", ".bat"}));
  }
  SetEventReportFile("");
  const std::string events = ReadFile(dir.Path() + "events.txt");
  EXPECT_NE(events.find("Reading OWA configuration succeeded for FQDNS: "), std::string::npos) << events;
  ADsSetRetryInterval(std::chrono::seconds(kADsRetryIntervalSeconds));
  Directory();
}

// The real module starts up against the directory, and without one it only
// logs the failed read.
TEST(DirectoryStartUp, ModuleReadsOWAConfigurationOrGoesOnWithout) {
  const std::string uri = Directory().Uri();
  CTempDir dir;
  const std::string root = StageInstallCopy(dir.Path(), true);
  const std::string logFile = dir.Path() + "logs/QuenlithLogs/QLCommonLog.log";

  auto startUp = [&](const std::string& ldapUri, const char* bindName = nullptr, const char* passwordFile = nullptr) {
    fs::remove(logFile);
    const pid_t child = fork();
    if (child == 0) {
      setenv("LDAPURI", ldapUri.c_str(), 1);
      if (bindName != nullptr) setenv("HX_LDAP_BINDDN", bindName, 1);
      if (passwordFile != nullptr) setenv("HX_LDAP_PASSWORD_FILE", passwordFile, 1);
      setenv("HX_EVENTLOG_FILE", (dir.Path() + "events.txt").c_str(), 1);
      setenv("HX_SYSTEM_DIRECTORY", (dir.Path() + "system").c_str(), 1);
      unsetenv("HX_REGISTRY_FILE");
      HxModule module;
      std::string error;
      if (!module.Load(HxModulePathInInstall(root), error)) _exit(90);
      HTTP_FILTER_VERSION v{};
      _exit(module.GetFilterVersion(&v) == TRUE ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  };

  EXPECT_EQ(startUp(uri), 0);
  std::string log = ReadFile(logFile);
  EXPECT_NE(log.find("ReadOWAAD SUCCEEDED"), std::string::npos) << log;

  const std::string closed = "ldap://127.0.0.1:" + std::to_string(CTestDirectory::FreePort()) + "/";
  EXPECT_EQ(startUp(closed), 0);
  log = ReadFile(logFile);
  EXPECT_NE(log.find("ReadOWAAD FAILED"), std::string::npos) << log;
  EXPECT_NE(log.find("Reading OWA configuration failed 0x8007203a for " + ThisHost()), std::string::npos);

  // Each mistake an administrator can make reads apart: the directory, the
  // bind and the library's own words, never the password.
  const std::string admin = "cn=admin," + std::string(CTestDirectory::kBase);
  const std::string password = dir.Path() + "password";
  std::ofstream(password) << "Wr0ng-S3cret\n";
  const std::string missing = dir.Path() + "no-such-file";
  const std::string mistyped = "ldpa" + uri.substr(4);
  EXPECT_EQ(startUp(mistyped), 0);
  EXPECT_EQ(startUp(uri, admin.c_str(), missing.c_str()), 0);
  EXPECT_EQ(startUp(uri, admin.c_str(), password.c_str()), 0);
  const std::vector<std::string> events = Lines(dir.Path() + "events.txt");
  const std::string failed = "Reading OWA configuration failed HR: ";
  std::vector<std::string> reads;
  for (const std::string& e : events) {
    if (e.find(failed) != std::string::npos) reads.push_back(e.substr(e.find("ERROR: ")));
  }
  ASSERT_EQ(reads.size(), 4u) << ReadFile(dir.Path() + "events.txt");
  const std::string expected[][3] = {
      {"ERROR: The directory server cannot be reached.", failed + "0x8007203a",
       "; directory " + closed + ", anonymous bind: bind " + closed + ": Can't contact LDAP server"},
      {"ERROR: The directory could not carry out the operation; its name or address may be wrong.",
       failed + "0x80072020", "; directory " + mistyped + ", anonymous bind: ldap_initialize " + mistyped},
      {"ERROR: The system cannot find the file specified.", failed + "0x80070002",
       "; directory " + uri + ", bind name " + admin + ", password file " + missing + ": password file " + missing +
           ": No such file or directory"},
      {"ERROR: The directory refused the bind name or its password.", failed + "0x8007052e",
       "; directory " + uri + ", bind name " + admin + ", password file " + password + ": bind " + uri +
           ": Invalid credentials"},
  };
  for (size_t i = 0; i < 4; ++i) {
    for (const std::string& part : expected[i]) EXPECT_NE(reads[i].find(part), std::string::npos) << reads[i];
    EXPECT_EQ(reads[i].find("Wr0ng-S3cret"), std::string::npos);
  }
}

// A password the directory refused at start-up is tried again at once by a
// new start in the same process (TerminateFilter, then GetFilterVersion),
// once the directory takes it: a new start begins clean.
TEST(DirectoryStartUp, NewStartForgetsTheRefusedPassword) {
  const std::string uri = Directory().Uri();
  CTempDir dir;
  const std::string root = StageInstallCopy(dir.Path(), true);
  const std::string logFile = dir.Path() + "logs/QuenlithLogs/QLCommonLog.log";
  const std::string password = dir.Path() + "password";
  std::ofstream(password) << "C0rrect-S3cret\n";
  const pid_t child = fork();
  if (child == 0) {
    setenv("LDAPURI", uri.c_str(), 1);
    // The account is missing at first, as one disabled or not yet made.
    setenv("HX_LDAP_BINDDN", ("cn=Gone," + std::string(CTestDirectory::kBase)).c_str(), 1);
    setenv("HX_LDAP_PASSWORD_FILE", password.c_str(), 1);
    setenv("HX_EVENTLOG_FILE", (dir.Path() + "events.txt").c_str(), 1);
    setenv("HX_SYSTEM_DIRECTORY", (dir.Path() + "system").c_str(), 1);
    unsetenv("HX_REGISTRY_FILE");
    HxModule module;
    std::string error;
    HTTP_FILTER_VERSION v{};
    if (!module.Load(HxModulePathInInstall(root), error) || module.GetFilterVersion(&v) != TRUE) _exit(90);
    module.TerminateFilter();
    setenv("HX_LDAP_BINDDN", ("cn=Service," + std::string(CTestDirectory::kBase)).c_str(), 1);
    _exit(module.GetFilterVersion(&v) == TRUE ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = ReadFile(logFile);
  EXPECT_NE(log.find("ReadOWAAD FAILED"), std::string::npos) << log;
  EXPECT_NE(log.find("ReadOWAAD SUCCEEDED"), std::string::npos) << log;
}

// Users found by short name, address and SID: the directory once, then the
// cache of the session.
TEST(DirectoryUserProperty, LooksUpOnceThenFromTheCache) {
  Directory();
  CLogCapture log;
  CDirectorySettings s;
  struct Case {
    const char* user;
    const char* sid;
    const char* value;
  };
  const Case cases[] = {
      {"HEXMOOR\\alice", "", "fr-FR"},
      {"a.example@hexmoor.test", "", "fr-FR"},
      {"HEXMOOR\\dave", "S-1-5-21-1-2-3-1105", "de-DE"},
      // Same short name in another domain, found by its master account SID.
      {"OTHER\\dave", "S-1-5-21-1-2-3-2105", "nl-NL"},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      std::string value = "unset";
      EXPECT_EQ(
          s.GetADProperty(ci_string(c.user), "msExchUserCulture", value, "a=b; UserContext=u1; x=y", c.sid, false),
          S_OK)
          << c.user;
      EXPECT_EQ(value, c.value) << c.user;
    }
  }
  // Binary SIDs come back in their text form.
  std::string sid;
  EXPECT_EQ(s.GetADProperty(ci_string("HEXMOOR\\alice"), "objectSid", sid, "", "", false), S_OK);
  EXPECT_EQ(sid, "S-1-5-21-1-2-3-1001");
  EXPECT_EQ(CountLogged("Get property from AD successfull"), 5);
  EXPECT_EQ(CountLogged("Get property from cache successfull"), 4);

  // A user without the attribute, and a name that cannot be reduced, fail
  // and leave the value alone.
  std::string value = "unset";
  EXPECT_EQ(s.GetADProperty(ci_string("HEXMOOR\\bob"), "msExchUserCulture", value, "", "", false), E_FAIL);
  EXPECT_EQ(s.GetADProperty(ci_string("HEXMOOR\\"), "msExchUserCulture", value, "", "", false), E_INVALIDARG);
  EXPECT_EQ(value, "unset");
}

// A user without a culture and a name the directory does not know are
// answers: however often asked, by name or by address, one search each.
TEST(DirectoryUserProperty, AnswersWithoutAValueAreSearchedOnce) {
  Directory();
  CDirectorySettings s;
  const char* const terms[] = {"(sAMAccountName=bob)", "(proxyAddresses=*smtp:bob@hexmoor.test*)",
                               "(sAMAccountName=nobody)", "(sAMAccountName=huge)", "(sAMAccountName=toolong)"};
  int before[5];
  for (int i = 0; i < 5; ++i) before[i] = Searches(terms[i]);
  for (int round = 0; round < 5; ++round) {
    std::string value = "unset";
    EXPECT_EQ(Culture(s, "HEXMOOR\\bob", value, "UserContext=u1"), kADNoValue);
    EXPECT_EQ(Culture(s, "bob@hexmoor.test", value, "UserContext=u1"), kADNoValue);
    EXPECT_EQ(Culture(s, "DOM\\nobody", value, "UserContext=u1"), kADNoValue);
    // A value past kADValueMaxBytes is none.
    EXPECT_EQ(Culture(s, "DOM\\huge", value, "UserContext=u1"), kADNoValue);
    EXPECT_EQ(Culture(s, "DOM\\toolong", value, "UserContext=u1"), kADNoValue);
    EXPECT_EQ(value, "unset");
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Searches(terms[i]) - before[i], 1) << terms[i];
  std::string longest;
  EXPECT_EQ(Culture(s, "DOM\\longest", longest, "UserContext=u1"), S_OK);
  EXPECT_EQ(longest.size(), kADValueMaxBytes);
}

// A search row leaves out a value past kADsSearchValueMaxBytes as it is
// read (its copies would cost many times its size on each thread): that
// column is not set, and the row's others are.
TEST(DirectoryUserProperty, SearchRowLeavesOutAValueTooLong) {
  Directory();
  IDirectorySearch* search = nullptr;
  ASSERT_EQ(ADsGetObject(L"GC://", &search), S_OK);
  const wchar_t* const attributes[] = {L"sAMAccountName", L"msExchUserCulture"};
  ADS_SEARCH_HANDLE handle = nullptr;
  ASSERT_EQ(search->ExecuteSearch(L"(sAMAccountName=huge)", attributes, 2, &handle), S_OK);
  ASSERT_EQ(search->GetFirstRow(handle), S_OK);
  ADS_SEARCH_COLUMN column;
  EXPECT_EQ(search->GetColumn(handle, L"msExchUserCulture", &column), E_ADS_COLUMN_NOT_SET);
  ASSERT_EQ(search->GetColumn(handle, L"sAMAccountName", &column), S_OK);
  search->FreeColumn(&column);
  search->CloseSearchHandle(handle);
  search->Release();
}

// A name the directory does not know is asked again after exactly a minute.
TEST(DirectoryUserProperty, UnknownNameIsKeptForOneMinute) {
  Directory();
  CDirectorySettings s;
  const char* term = "(sAMAccountName=lapsing)";
  const int before = Searches(term);
  std::string value;
  EXPECT_EQ(Culture(s, "DOM\\lapsing", value, "UserContext=m1"), kADNoValue);
  AdvanceCacheComponentClock(std::chrono::seconds(59));
  EXPECT_EQ(Culture(s, "DOM\\lapsing", value, "UserContext=m1"), kADNoValue);
  EXPECT_EQ(Searches(term) - before, 1);
  AdvanceCacheComponentClock(std::chrono::seconds(1));
  EXPECT_EQ(Culture(s, "DOM\\lapsing", value, "UserContext=m1"), kADNoValue);
  EXPECT_EQ(Searches(term) - before, 2);
}

// Answers are kept per user and session: a name of another domain with the
// same short name is another user, the same name in other letter case the
// same user, and a new session asks again.
TEST(DirectoryUserProperty, CacheKeyIsTheWholeUserAndTheSession) {
  Directory();
  CDirectorySettings s;
  std::string value = "unset";
  EXPECT_EQ(Culture(s, "DOM\\a.example", value, "UserContext=k1"), kADNoValue);
  EXPECT_EQ(Culture(s, "a.example@hexmoor.test", value, "UserContext=k1"), S_OK);
  EXPECT_EQ(value, "fr-FR");

  // The directory compares names without case: so does the cache.
  const int before = Searches("(sAMAccountName=alice)");
  const std::pair<const char*, const char*> asked[] = {
      {"HEXMOOR\\alice", "UserContext=k1"}, {"hexmoor\\ALICE", "UserContext=k1"}, {"HEXMOOR\\alice", "UserContext=k2"}};
  for (const auto& [user, cookie] : asked) {
    EXPECT_EQ(Culture(s, user, value, cookie), S_OK) << user;
  }
  EXPECT_EQ(Searches("(sAMAccountName=alice)") - before, 2);

  // A shared account of many live sessions: each session is searched once.
  const int beforeShared = Searches("(sAMAccountName=alice)");
  for (int round = 0; round < 3; ++round) {
    for (int session = 0; session < 16; ++session) {
      const std::string cookie = "UserContext=kiosk" + std::to_string(session);
      EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, cookie.c_str()), S_OK) << session;
    }
  }
  EXPECT_EQ(Searches("(sAMAccountName=alice)") - beforeShared, 16);
}

// Two users of one short name: without a SID the name gives no value (the
// browser's language then applies), and the log says why.
TEST(DirectoryUserProperty, ShortNameOfTwoUsersGivesNoValue) {
  Directory();
  CLogCapture log;
  CDirectorySettings s;
  std::string value = "unset";
  EXPECT_EQ(Culture(s, "OTHER\\dave", value), kADNoValue);
  EXPECT_EQ(value, "unset");
  EXPECT_TRUE(Logged("User name OTHER\\dave is ambiguous: 2 users found"));
}

// A thread keeps its connection: a warm look-up is one search. A connection
// the server closed is opened again within the look-up, without reading the
// catalog's root again.
TEST(DirectoryUserProperty, ConnectionIsKeptAndOpenedAgainWhenClosed) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CDirectorySettings s;
  const int before = Searches("SRCH base=");
  std::string value;
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value), S_OK);
  EXPECT_EQ(Culture(s, "DOM\\x(y)*", value), S_OK);
  EXPECT_EQ(Culture(s, "HEXMOOR\\bob", value), kADNoValue);
  EXPECT_EQ(proxy.Accepted(), 1);
  EXPECT_EQ(Searches("SRCH base=") - before, 3 + 1);  // and the catalog's root, once

  proxy.DropAll();
  const int beforeDrop = Searches("SRCH base=");
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=again"), S_OK);
  EXPECT_EQ(value, "fr-FR");
  EXPECT_EQ(proxy.Accepted(), 2);
  EXPECT_EQ(Searches("SRCH base=") - beforeDrop, 1);  // the root is known
  Directory();
}

// Every reply held 2.5 s: bind, root read and search would take 7.5 s, but
// they share one limit; the look-up that spent it fails as a time-out. The
// directory answered its bind: it is slow, not dead, and the next look-up
// tries it again. A directory that answers binds and no search in time
// still gets its back-off: after a few such look-ups in a row, the next one
// fails at once.
TEST(DirectoryUserProperty, OneLimitBoundsTheWholeLookUp) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(2500));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CDirectorySettings s;
  std::string value = "unset";
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string user = "HEXMOOR\\slow" + std::to_string(i);
    EXPECT_EQ(Culture(s, user.c_str(), value), HRESULT_FROM_WIN32(8226)) << i;
    EXPECT_LT(Elapsed(start), std::chrono::milliseconds(kADsTimeLimitSeconds * 1000 + 1500));
    EXPECT_GT(Elapsed(start), std::chrono::milliseconds(kADsTimeLimitSeconds * 1000 - 500));
  }
  // Slow is not dead: every reply came, later than the limit allows.
  EXPECT_EQ(ADsBackOffFailure(L"GC:"), S_OK);
  EXPECT_EQ(value, "unset");
  Directory();
}

// A slow directory (every reply 0.8 s) teaches a long wait, but a kept
// connection that falls silent is given up at half of what is left of the
// look-up's limit, so that a new connection still answers within it.
TEST(DirectoryUserProperty, SilenceOfASlowDirectoryIsCappedAtHalfTheLimit) {
  ADsForgetAnswerTimes();
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(800));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CDirectorySettings s;
  std::string value;
  for (int i = 0; i < 6; ++i) {
    const std::string cookie = "UserContext=w" + std::to_string(i);
    EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, cookie.c_str()), S_OK);
  }
  proxy.BlackHoleExisting();
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=cut"), S_OK);
  EXPECT_EQ(proxy.Accepted(), 2);
  ADsForgetAnswerTimes();
  Directory();
}

// A wrong password: the bind is refused and tried again once per back-off,
// not once per look-up (an account-lockout policy would lock the service
// account); the look-ups between fail at once, and the event says why.
TEST(DirectoryUserProperty, RefusedCredentialsBackOff) {
  ADsSetRefusedRetryInterval(std::chrono::seconds(1));
  Directory();
  CTempDir dir;
  CBindAs bind(dir, "Wr0ng-S3cret");
  SetEventReportFile(dir.Path() + "events.txt");
  const char* bindLine = "BIND dn=\"cn=admin,";
  const int before = Searches(bindLine);
  int lookUps = 0;
  {
    CDirectorySettings s;
    ASSERT_TRUE(s.GetEventLog().Register("Quenlith Pellora"));
    const auto start = std::chrono::steady_clock::now();
    for (; Elapsed(start) < std::chrono::milliseconds(1500); ++lookUps) {
      const std::string user = "DOM\\refused" + std::to_string(lookUps);
      std::string value;
      EXPECT_EQ(Culture(s, user.c_str(), value), HRESULT_FROM_WIN32(1326));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  SetEventReportFile("");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // slapd's log
  EXPECT_GT(lookUps, 20);
  // Refused at once and tried again once its second had passed.
  EXPECT_GE(Searches(bindLine) - before, 2);
  EXPECT_LE(Searches(bindLine) - before, 3);
  const std::string events = ReadFile(dir.Path() + "events.txt");
  EXPECT_NE(events.find("Invalid credentials; credentials refused, the bind is tried again after 1 s or once the "
                        "password file holds another password"),
            std::string::npos)
      << events;
  ADsSetRefusedRetryInterval(std::chrono::seconds(kADsRefusedRetrySeconds));
  Directory();
}

// Refused credentials with the password file unchanged are not tried again
// for minutes, however many look-ups come (lock-out policies count refused
// binds); the file corrected, the next look-up binds with it within
// seconds.
TEST(DirectoryUserProperty, CorrectedPasswordFileIsUsedWithinSeconds) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CTempDir dir;
  CBindAs bind(dir, "Wr0ng-S3cret", "Service");
  const char* bindLine = "BIND dn=\"cn=Service,";
  const int before = Searches(bindLine);
  CDirectorySettings s;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; Elapsed(start) < std::chrono::milliseconds(2500); ++i) {
    const std::string cookie = "UserContext=p" + std::to_string(i);
    std::string value;
    EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, cookie.c_str()), HRESULT_FROM_WIN32(1326));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // slapd's log
  EXPECT_EQ(Searches(bindLine) - before, 1);
  std::ofstream(dir.Path() + "bind-password") << "C0rrect-S3cret\n";
  const auto corrected = std::chrono::steady_clock::now();
  HRESULT hr = E_FAIL;
  std::string value;
  for (int i = 0; hr != S_OK && Elapsed(corrected) < std::chrono::seconds(10); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string cookie = "UserContext=c" + std::to_string(i);
    hr = Culture(s, "HEXMOOR\\alice", value, cookie.c_str());
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(value, "fr-FR");
  EXPECT_LT(Elapsed(corrected), std::chrono::seconds(4));
  Directory();
}

// The password file corrected in place by a writer that takes a while
// (its first bytes, then the rest): the half-written password is never
// sent, and the whole one is used within seconds.
TEST(DirectoryUserProperty, HalfWrittenPasswordFileIsNotSent) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CTempDir dir;
  CBindAs bind(dir, "Wr0ng-S3cret-H", "Service");
  const char* refusedLine = "RESULT tag=97 err=49";
  const int before = Searches(refusedLine);
  CDirectorySettings s;
  std::string value;
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=h0"), HRESULT_FROM_WIN32(1326));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream file(dir.Path() + "bind-password");
    file << "C0rr" << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    file << "ect-S3cret\n" << std::flush;
  });
  HRESULT hr = E_FAIL;
  for (int i = 0; hr != S_OK && i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string cookie = "UserContext=h" + std::to_string(i + 1);
    hr = Culture(s, "HEXMOOR\\alice", value, cookie.c_str());
  }
  writer.join();
  EXPECT_EQ(hr, S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // slapd's log
  EXPECT_EQ(Searches(refusedLine) - before, 1);
  Directory();
}

// For 5 seconds, a look-up every 50 ms while the password file is written
// anew every 8 look-ups, with `first` and `second` in turn.
template <typename LookUp>
void RewritePasswordFileWhileLookingUp(const CTempDir& dir, const char* first, const char* second, LookUp lookUp) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; Elapsed(start) < std::chrono::milliseconds(5000); ++i) {
    if (i % 8 == 0) std::ofstream(dir.Path() + "bind-password") << (i % 16 == 0 ? first : second);
    lookUp(i);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A password file rewritten again and again with refused passwords (a
// deployment tool that writes it every so often, two wrong copies that take
// turns): each refused password is tried once per refused interval, not at
// every change of the file.
TEST(DirectoryUserProperty, RefusedPasswordIsNotTriedAgainWhenItsFileIsRewritten) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CTempDir dir;
  CBindAs bind(dir, "Wr0ng-S3cret-A", "Service");
  const char* bindLine = "BIND dn=\"cn=Service,";
  const int before = Searches(bindLine);
  CDirectorySettings s;
  RewritePasswordFileWhileLookingUp(dir, "Wr0ng-S3cret-B\n", "Wr0ng-S3cret-A\n", [&](int i) {
    const std::string cookie = "UserContext=f" + std::to_string(i);
    std::string value;
    EXPECT_NE(Culture(s, "HEXMOOR\\alice", value, cookie.c_str()), S_OK);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // slapd's log
  EXPECT_LE(Searches(bindLine) - before, 2);
  Directory();
}

// Two copies of the password file take turns, the right one and a wrong
// one, while new connections are made: the wrong password is refused once,
// not again each time the right one was accepted in between.
TEST(DirectoryUserProperty, WrongPasswordTakingTurnsWithTheRightOneIsRefusedOnce) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CTempDir dir;
  CBindAs bind(dir, "C0rrect-S3cret", "Service");
  const char* refusedLine = "RESULT tag=97 err=49";
  const int before = Searches(refusedLine);
  CDirectorySettings s;
  RewritePasswordFileWhileLookingUp(dir, "Wr0ng-S3cret-T\n", "C0rrect-S3cret\n", [&](int i) {
    // A thread of its own: a new connection, a new bind.
    std::thread([&] {
      const std::string user = "DOM\\turns" + std::to_string(i);
      std::string value;
      Culture(s, user.c_str(), value);
    }).join();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // slapd's log
  EXPECT_EQ(Searches(refusedLine) - before, 1);
  Directory();
}

// A directory lost for a moment is tried again within a second or two of
// the loss, not after the longest back-off, and used from the first try
// that answers.
TEST(DirectoryUserProperty, LostDirectoryIsUsedAgainWithinSeconds) {
  const int port = CTestDirectory::FreePort();
  setenv("LDAPURI", ("ldap://127.0.0.1:" + std::to_string(port) + "/").c_str(), 1);
  CDirectorySettings s;
  std::string value;
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=l0"), HRESULT_FROM_WIN32(8250));
  CDelayProxy back(Directory(false).Port(), std::chrono::milliseconds(0), port);
  const auto start = std::chrono::steady_clock::now();
  HRESULT hr = E_FAIL;
  for (int i = 1; hr != S_OK && Elapsed(start) < std::chrono::seconds(10); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string cookie = "UserContext=l" + std::to_string(i);
    hr = Culture(s, "HEXMOOR\\alice", value, cookie.c_str());
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_LT(Elapsed(start), std::chrono::seconds(kADsRetryIntervalSeconds) / 3);
  Directory();
}

// A URI with a user part and password: no event holds the password, in the
// module's words or the library's, at start-up or during requests.
TEST(DirectoryUserProperty, NoEventHoldsThePasswordOfTheUri) {
  const std::string port = std::to_string(Directory().Port());
  setenv("LDAPURI", ("ldap://admin:Pw0rd@127.0.0.1:" + port + "/").c_str(), 1);
  CTempDir dir;
  SetEventReportFile(dir.Path() + "events.txt");
  {
    CDirectorySettings s;
    ASSERT_TRUE(s.GetEventLog().Register("Quenlith Pellora"));
    s.SetHost(ThisHost());
    s.Owa().InitPropertyTable();
    CDirectorySettings::ForgetOWAConfigRead();
    EXPECT_LT(s.ReadOWAAD(), 0);
    std::string value;
    EXPECT_LT(s.GetADProperty(ci_string("DOM\\pw"), "msExchUserCulture", value, "", "", true), 0);
  }
  SetEventReportFile("");
  const std::string events = ReadFile(dir.Path() + "events.txt");
  EXPECT_EQ(CountOf(events, "\n"), 2) << events;
  EXPECT_EQ(events.find("Pw0rd"), std::string::npos) << events;
  EXPECT_EQ(CountOf(events, "ldap://127.0.0.1:" + port + "/"), 4) << events;
  Directory();
}

// The session is the web client's cookie: neither the event of a failed
// look-up nor that of an answer the cache could not keep names it.
TEST(DirectoryUserProperty, NoEventHoldsTheSession) {
  class CNoCacheSettings : public CPLGeneralSettings {
   public:
    CNoCacheSettings() { ResetCacheComponent(); }  // never made ready: storing fails
  };
  CTempDir dir;
  SetEventReportFile(dir.Path() + "events.txt");
  {
    CNoCacheSettings s;
    ASSERT_TRUE(s.GetEventLog().Register("Quenlith Pellora"));
    std::string value;
    // A URI of its own: an earlier test may have left the directory's in a back-off.
    CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
    setenv("LDAPURI", proxy.Uri().c_str(), 1);
    EXPECT_EQ(s.GetADProperty(ci_string("HEXMOOR\\alice"), "msExchUserCulture", value, "UserContext=S3ss10n", "",
                              true),
              S_OK);
    setenv("LDAPURI", ("ldap://127.0.0.1:" + std::to_string(CTestDirectory::FreePort()) + "/").c_str(), 1);
    EXPECT_LT(s.GetADProperty(ci_string("HEXMOOR\\bob"), "msExchUserCulture", value, "UserContext=S3ss10n", "",
                              true),
              0);
  }
  SetEventReportFile("");
  const std::string events = ReadFile(dir.Path() + "events.txt");
  EXPECT_EQ(CountOf(events, "\n"), 2) << events;
  EXPECT_EQ(events.find("S3ss10n"), std::string::npos) << events;
  Directory();
}

// A bind name whose password file has an empty first line, or is a
// directory: no bind goes out without its password (a directory may take
// it as an anonymous bind), and the look-up says why.
TEST(DirectoryUserProperty, NoBindWithoutAPassword) {
  // A URI of its own: an earlier test may have left the directory's in a back-off.
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CTempDir dir;
  CBindAs bind(dir, "");
  const char* bindLine = "BIND dn=\"cn=admin,";
  const int before = Searches(bindLine);
  CDirectorySettings s;
  std::string value;
  EXPECT_EQ(Culture(s, "DOM\\nopassword", value), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  EXPECT_NE(ADsDescribeFailure(L"GC:").find("its first line holds no password"), std::string::npos);
  setenv("HX_LDAP_PASSWORD_FILE", dir.Path().c_str(), 1);
  EXPECT_EQ(Culture(s, "DOM\\nopassword2", value), HRESULT_FROM_WIN32(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // slapd's log
  EXPECT_EQ(Searches(bindLine) - before, 0);
  EXPECT_EQ(proxy.Accepted(), 0);
  Directory();
}

// Without LDAPURI the directory is libldap's default (ldap.conf): texts say
// so in words that cleaning the URI leaves whole.
TEST(DirectoryUserProperty, FailuresNameLibldapsDefaultCleaned) {
  unsetenv("LDAPURI");
  char* before = nullptr;
  ldap_get_option(nullptr, LDAP_OPT_URI, &before);
  ASSERT_EQ(LDAP_OPT_SUCCESS, ldap_set_option(nullptr, LDAP_OPT_URI, "ldap://127.0.0.1:1 ldap://[::1]:1"));
  const std::string named = ADsDescribeFailure(L"LDAP://rootDSE");
  ldap_set_option(nullptr, LDAP_OPT_URI, before);
  if (before != nullptr) ldap_memfree(before);
  EXPECT_EQ(named.rfind("directory libldap's default ldap://127.0.0.1:1 ldap://[::1]:1, ", 0), 0u) << named;
}

// A URI libldap rejects, its scheme missing or mistyped or its password
// holding "://": the start-up read's event holds no part of the password.
TEST(DirectoryUserProperty, NoEventHoldsThePasswordOfAMistypedUri) {
  CTempDir dir;
  SetEventReportFile(dir.Path() + "events.txt");
  for (const char* uri : {"admin:Pw0rd@127.0.0.1:1/", "ldap:/admin:Pw0rd@127.0.0.1:1/",
                          "ldap://admin:Pw://0rd@127.0.0.1:1/"}) {
    setenv("LDAPURI", uri, 1);
    CDirectorySettings s;
    ASSERT_TRUE(s.GetEventLog().Register("Quenlith Pellora"));
    s.SetHost(ThisHost());
    s.Owa().InitPropertyTable();
    CDirectorySettings::ForgetOWAConfigRead();
    EXPECT_LT(s.ReadOWAAD(), 0);
  }
  SetEventReportFile("");
  const std::string events = ReadFile(dir.Path() + "events.txt");
  EXPECT_EQ(CountOf(events, "\n"), 3) << events;
  EXPECT_EQ(CountOf(events, "ldap_initialize "), 3) << events;
  EXPECT_EQ(events.find("Pw"), std::string::npos) << events;
  EXPECT_EQ(events.find("0rd"), std::string::npos) << events;
}

// A look-up whose directory stopped answering on the kept connection and on
// a new one fails as a time-out; its connections are not used again, and
// when the back-off lapses the probe answers on a connection of its own,
// which is then kept (until it is idle too long).
TEST(DirectoryUserProperty, TimedOutConnectionIsDroppedAndTheProbeOpensANewOne) {
  ADsSetRetryInterval(std::chrono::seconds(1));
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CDirectorySettings s;
  std::string value;
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=t1"), S_OK);
  proxy.BlackHoleExisting();
  proxy.BlackHoleNew(true);
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=t2"), HRESULT_FROM_WIN32(8226));
  EXPECT_EQ(proxy.Accepted(), 2);
  proxy.BlackHoleNew(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=t3"), S_OK);
  EXPECT_LT(Elapsed(start), std::chrono::seconds(kADsTimeLimitSeconds) / 2);
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=t4"), S_OK);
  EXPECT_EQ(proxy.Accepted(), 3);
  ADsSetKeptIdleAge(std::chrono::milliseconds(0));
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=t5"), S_OK);
  EXPECT_EQ(proxy.Accepted(), 4);
  ADsSetKeptIdleAge(std::chrono::seconds(kADsKeptIdleSeconds));
  ADsSetRetryInterval(std::chrono::seconds(kADsRetryIntervalSeconds));
  Directory();
}

// Look-up failures during requests reach the event log once per back-off,
// naming the directory and the library's words.
TEST(DirectoryUserProperty, RequestFailuresAreReportedOncePerBackOff) {
  ADsSetRetryInterval(std::chrono::seconds(1));
  const std::string closed = "ldap://127.0.0.1:" + std::to_string(CTestDirectory::FreePort()) + "/";
  setenv("LDAPURI", closed.c_str(), 1);
  CTempDir dir;
  SetEventReportFile(dir.Path() + "events.txt");
  {
    CDirectorySettings s;
    ASSERT_TRUE(s.GetEventLog().Register("Quenlith Pellora"));
    std::string value;
    for (const char* user : {"DOM\\r1", "DOM\\r2", "DOM\\r3"}) EXPECT_LT(Culture(s, user, value), 0);
    // What a failure within the back-off says is when the next try comes.
    EXPECT_NE(ADsDescribeFailure(L"GC:").find("directory unreachable; tried again 1 s after it was lost, then less "
                                              "often as the outage lasts, at most 30 s apart"),
              std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    for (const char* user : {"DOM\\r4", "DOM\\r5"}) EXPECT_LT(Culture(s, user, value), 0);
  }
  SetEventReportFile("");
  const std::vector<std::string> events = Lines(dir.Path() + "events.txt");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find("ERROR: The directory server cannot be reached. Pellora could not access AD to get "
                           "property msExchUserCulture for User r1, HR:0x8007203a; directory " +
                           closed + ", anonymous bind: bind " + closed + ": Can't contact LDAP server"),
            std::string::npos)
      << events[0];
  EXPECT_NE(events[1].find("for User r4, HR:0x8007203a"), std::string::npos) << events[1];
  ADsSetRetryInterval(std::chrono::seconds(kADsRetryIntervalSeconds));
  Directory();
}

// Filter characters in a user name match only themselves.
TEST(DirectoryUserProperty, HostileNamesCannotWidenTheSearch) {
  Directory();
  CDirectorySettings s;
  for (const char* name : {"*", "(", ")", "\\", "al*", "*)(sAMAccountName=*"}) {
    std::string value = "unset";
    EXPECT_LT(s.GetADProperty(ci_string("DOM\\") + name, "msExchUserCulture", value, "", "", false), 0) << name;
    EXPECT_EQ(value, "unset") << name;
  }
  std::string value;
  EXPECT_EQ(s.GetADProperty(ci_string("DOM\\x(y)*"), "msExchUserCulture", value, "", "", false), S_OK);
  EXPECT_EQ(value, "it-IT");

  CADUserConfig lookup;
  lookup.BuildFilter(std::string(600, 'a'), kUserIdAccountName);
  std::string none;
  EXPECT_EQ(lookup.GetUserProperties("msExchUserCulture", none), E_INVALIDARG);
}

// A directory that accepts connections but never answers costs one time
// limit; within the retry interval later look-ups fail at once and log
// nothing more.
TEST(DirectoryUserProperty, SilentDirectoryDelaysOnceAndLogsOnce) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  setenv("LDAPURI", ("ldap://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/").c_str(), 1);

  CLogCapture log;
  CDirectorySettings s;
  auto timed = [&](const char* user) {
    const auto start = std::chrono::steady_clock::now();
    std::string value;
    EXPECT_LT(s.GetADProperty(ci_string(user), "msExchUserCulture", value, "", "", false), 0);
    return std::chrono::steady_clock::now() - start;
  };
  EXPECT_LT(timed("DOM\\first"), std::chrono::seconds(kADsTimeLimitSeconds + 3));
  // The second one fails at once: well inside one time limit, however loaded
  // the machine.
  EXPECT_LT(timed("DOM\\second"), std::chrono::seconds(kADsTimeLimitSeconds) / 2);
  EXPECT_EQ(CountLogged("ReadProperties couldn't get IDirectorySearch"), 1);
  // Within the back-off an address (asked twice) fails as the lost directory
  // did when it was reported, and reports nothing either.
  std::string value = "unset";
  EXPECT_EQ(s.GetADProperty(ci_string("x@dom.test"), "msExchUserCulture", value, "", "", true),
            HRESULT_FROM_WIN32(8250));
  EXPECT_TRUE(ADsLastFailureIsRepeat());
  EXPECT_EQ(value, "unset");
  // Another directory is not in that back-off: it is tried and reported.
  setenv("LDAPURI", ("ldap://127.0.0.1:" + std::to_string(CTestDirectory::FreePort()) + "/").c_str(), 1);
  EXPECT_LT(timed("DOM\\third"), std::chrono::seconds(kADsTimeLimitSeconds + 3));
  EXPECT_FALSE(ADsLastFailureIsRepeat());
  EXPECT_EQ(CountLogged("ReadProperties couldn't get IDirectorySearch"), 2);
  close(listener);
  Directory();
}

// Request threads look users up at the same time, each with its own
// connection; the cache serves them all.
TEST(DirectoryConcurrent, LookupsOnManyThreads) {
  Directory();
  CDirectorySettings s;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        const bool alice = (t + i) % 2 == 0;
        std::string value;
        const std::string cookie = "UserContext=s" + std::to_string(i % 3);
        HRESULT hr = s.GetADProperty(ci_string(alice ? "HEXMOOR\\alice" : "DOM\\x(y)*"), "msExchUserCulture", value,
                                     ci_string(cookie.c_str()), "", false);
        if (hr != S_OK || value != (alice ? "fr-FR" : "it-IT")) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Request threads that meet a lost directory at the same time all fail as
// it did, and then at once within its back-off.
TEST(DirectoryConcurrent, LookupsDuringBackOffFailAlike) {
  setenv("LDAPURI", ("ldap://127.0.0.1:" + std::to_string(CTestDirectory::FreePort()) + "/").c_str(), 1);
  CDirectorySettings s;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::string value = "unset";
        const std::string user = "DOM\\user" + std::to_string(t);
        if (s.GetADProperty(ci_string(user.c_str()), "msExchUserCulture", value, "", "", false) !=
                HRESULT_FROM_WIN32(8250) ||
            value != "unset") {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  Directory();
}

// When the back-off of a directory that accepts connections and never
// answers lapses, one thread tries it; the others go on failing at once
// until that try has spent its limit.
TEST(DirectoryConcurrent, OneThreadProbesWhenTheBackOffLapses) {
  ADsSetRetryInterval(std::chrono::seconds(1));
  const int port = CTestDirectory::FreePort();
  setenv("LDAPURI", ("ldap://127.0.0.1:" + std::to_string(port) + "/").c_str(), 1);
  CDirectorySettings s;
  std::string value;
  EXPECT_EQ(Culture(s, "DOM\\first", value), HRESULT_FROM_WIN32(8250));  // refused: back-off
  CDelayProxy silent(0, CDelayProxy::kNeverAnswer, port);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));

  std::atomic<int> slow{0};
  std::atomic<int> failedAtOnce{0};
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; Elapsed(start) < std::chrono::seconds(2); ++i) {
        const std::string user = "DOM\\u" + std::to_string(t) + "-" + std::to_string(i);
        std::string v;
        const auto asked = std::chrono::steady_clock::now();
        const HRESULT hr = Culture(s, user.c_str(), v);
        if (Elapsed(asked) > std::chrono::seconds(1)) {
          ++slow;
        } else if (hr == HRESULT_FROM_WIN32(8250)) {
          ++failedAtOnce;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(silent.Accepted(), 1);
  EXPECT_EQ(slow.load(), 1);
  EXPECT_GT(failedAtOnce.load(), 7);
  ADsSetRetryInterval(std::chrono::seconds(kADsRetryIntervalSeconds));
  Directory();
}

// Threads that look up one after another, twice each, as quiet traffic
// does: lookUp(round, thread) in turn, and `between` alone between the
// rounds.
void LookUpInTurns(int threads, const std::function<void(int, int)>& lookUp, const std::function<void()>& between) {
  std::atomic<int> turn{0};
  auto waitFor = [&](int mine) {
    while (turn.load() != mine) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        waitFor(round * (threads + 1) + t);
        lookUp(round, t);
        ++turn;
      }
    });
  }
  waitFor(threads);
  between();
  ++turn;
  for (std::thread& t : running) t.join();
}

// A firewall forgets every idle connection without a word. The first
// look-up after that waits on its dead connection a short while and
// answers on a new one; every other thread drops its kept connection unused,
// and no back-off starts. The threads look up one after another, as quiet
// traffic does.
TEST(DirectoryConcurrent, SilentDropCostsOneRequest) {
  ADsForgetAnswerTimes();
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CDirectorySettings s;
  constexpr int kThreads = 8;
  std::atomic<int> wrong{0};
  std::atomic<int> held{0};
  LookUpInTurns(
      kThreads,
      [&](int round, int t) {
        const std::string cookie = "UserContext=d" + std::to_string(round) + "-" + std::to_string(t);
        std::string value;
        const auto start = std::chrono::steady_clock::now();
        if (Culture(s, "HEXMOOR\\alice", value, cookie.c_str()) != S_OK || value != "fr-FR") ++wrong;
        if (Elapsed(start) >= std::chrono::milliseconds(kADsKeptSilenceMinMs)) ++held;
      },
      [&] {
        EXPECT_EQ(proxy.Accepted(), kThreads);
        proxy.BlackHoleExisting();
      });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(held.load(), 1);
  EXPECT_EQ(proxy.Accepted(), 2 * kThreads);
  Directory();
}

// One reply of a healthy directory comes late: the thread that waited on it
// tries a new connection, but its kept one answers within the generous wait,
// so no other thread's kept connection is retired.
TEST(DirectoryConcurrent, SlowReplyRetiresNoOtherConnection) {
  ADsForgetAnswerTimes();
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CDirectorySettings s;
  constexpr int kThreads = 4;
  std::atomic<int> wrong{0};
  LookUpInTurns(
      kThreads,
      [&](int round, int t) {
        const std::string cookie = "UserContext=l" + std::to_string(round) + "-" + std::to_string(t);
        std::string value;
        if (Culture(s, "HEXMOOR\\alice", value, cookie.c_str()) != S_OK || value != "fr-FR") ++wrong;
        if (round == 1 && t == 0) proxy.SetDelay(std::chrono::milliseconds(0));
      },
      [&] {
        EXPECT_EQ(proxy.Accepted(), kThreads);
        proxy.SetDelay(std::chrono::milliseconds(1200));
      });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(proxy.Accepted(), kThreads + 1);
  ADsForgetAnswerTimes();
  Directory();
}

// Requests report look-up failures while the filter is terminated: the
// event log's source goes away under them, without a race.
TEST(DirectoryConcurrent, FailuresReportedWhileTheFilterTerminates) {
  Directory();
  CTempDir dir;
  CBindAs bind(dir, nullptr);  // no password file: every look-up fails and reports
  SetEventReportFile(dir.Path() + "events.txt");
  {
    CDirectorySettings s;
    ASSERT_TRUE(s.GetEventLog().Register("Quenlith Pellora"));
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; !stop.load(); ++i) {
          const std::string user = "DOM\\t" + std::to_string(t) + "-" + std::to_string(i);
          std::string value;
          if (s.GetADProperty(ci_string(user.c_str()), "msExchUserCulture", value, "", "", true) < 0) ++failed;
        }
      });
    }
    while (failed.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.Uninitialize();  // what TerminateFilter does
    const int atTerminate = failed.load();
    while (failed.load() < atTerminate + 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(s.GetEventLog().IsRegistered());
  }
  SetEventReportFile("");
  EXPECT_GE(Lines(dir.Path() + "events.txt").size(), 20u);
  Directory();
}

// When an unknown name lapses, the many requests that ask for it at once
// share one search.
TEST(DirectoryConcurrent, RequestsForOneLapsedNameShareOneSearch) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(300));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CDirectorySettings s;
  const char* term = "(sAMAccountName=crowd)";
  const int before = Searches(term);
  std::string value;
  EXPECT_EQ(Culture(s, "DOM\\crowd", value), kADNoValue);
  AdvanceCacheComponentClock(std::chrono::seconds(61));
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const std::string cookie = "UserContext=c" + std::to_string(t);
      std::string v = "unset";
      // One user, in whatever letter case the requests name it.
      if (Culture(s, t % 2 == 0 ? "DOM\\crowd" : "dom\\CROWD", v, cookie.c_str()) != kADNoValue || v != "unset") {
        ++wrong;
      }
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Searches(term) - before, 2);
  Directory();
}

// Replies step from fast to 2.3 s each (a loaded or distant directory):
// the threads' look-ups on their kept connections take the late answers and
// learn the new time, at most one look-up of each thread fails, and no
// back-off starts.
TEST(DirectoryConcurrent, StepToSlowRepliesIsNotDeath) {
  ADsForgetAnswerTimes();
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(20));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CDirectorySettings s;
  constexpr int kThreads = 4;
  std::atomic<int> failedFast{0};
  std::atomic<int> slowLookUps{0};
  std::vector<int> failedSlow(kThreads, 0);
  std::atomic<int> warm{0};
  std::atomic<bool> stepped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        const std::string cookie = "UserContext=f" + std::to_string(t) + "-" + std::to_string(i);
        std::string value;
        if (Culture(s, "HEXMOOR\\alice", value, cookie.c_str()) != S_OK) ++failedFast;
      }
      ++warm;
      while (!stepped.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (int i = 0; i < 3; ++i) {
        const std::string cookie = "UserContext=s" + std::to_string(t) + "-" + std::to_string(i);
        std::string value;
        if (Culture(s, "HEXMOOR\\alice", value, cookie.c_str()) != S_OK) ++failedSlow[static_cast<size_t>(t)];
        ++slowLookUps;
      }
    });
  }
  while (warm.load() < kThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  proxy.SetDelay(std::chrono::milliseconds(2300));
  stepped = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failedFast.load(), 0);
  EXPECT_EQ(slowLookUps.load(), 3 * kThreads);
  for (int t = 0; t < kThreads; ++t) EXPECT_LE(failedSlow[static_cast<size_t>(t)], 1) << t;
  EXPECT_EQ(ADsBackOffFailure(L"GC:"), S_OK);
  ADsForgetAnswerTimes();
  Directory();
}

// One thread's new connection has its bind refused (the service account's
// password changed in the directory): that starts the credentials'
// back-off, but the connection another thread bound before still answers
// and is used.
TEST(DirectoryConcurrent, RefusedBindRetiresNoKeptConnection) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(0));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CTempDir dir;
  CBindAs bind(dir, "C0rrect-S3cret", "Service");
  CDirectorySettings s;
  std::string value;
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=k1"), S_OK);
  std::ofstream(dir.Path() + "bind-password") << "Wr0ng-S3cret\n";
  std::thread other([&] {
    std::string v;
    EXPECT_EQ(Culture(s, "HEXMOOR\\alice", v, "UserContext=k2"), HRESULT_FROM_WIN32(1326));
  });
  other.join();
  EXPECT_EQ(Culture(s, "HEXMOOR\\alice", value, "UserContext=k3"), S_OK);
  EXPECT_EQ(value, "fr-FR");
  EXPECT_EQ(proxy.Accepted(), 2);
  Directory();
}

// Request threads that all need a connection at once, with a wrong
// password: one bind is refused, not one per thread (a lock-out policy
// counts them), and every look-up fails as refused.
TEST(DirectoryConcurrent, WrongPasswordIsRefusedOnceNotByEveryThread) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(20));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CTempDir dir;
  CBindAs bind(dir, "Wr0ng-S3cret", "Service");
  const char* bindLine = "BIND dn=\"cn=Service,";
  const int before = Searches(bindLine);
  CDirectorySettings s;
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // A user of its own: requests for one user would share one search.
      const std::string user = "DOM\\wrong" + std::to_string(t);
      std::string value;
      if (Culture(s, user.c_str(), value) != HRESULT_FROM_WIN32(1326)) ++wrong;
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // slapd's log
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Searches(bindLine) - before, 1);
  Directory();
}

// Credentials accepted; then the directory is restarted with another
// password for the account (or the account disabled), which drops every
// connection. However many requests come at once, on threads that find
// their connection closed or on new ones (the pool grows), the first new
// bind goes alone and is refused once; the others fail as refused without
// a bind.
TEST(DirectoryConcurrent, CredentialsRefusedAfterTheConnectionsDropAreRefusedOnce) {
  CTestDirectory& changed = ChangedPasswordDirectory();
  CTempDir dir;
  CBindAs bind(dir, "C0rrect-S3cret", "Service");
  const char* refusedLine = "RESULT tag=97 err=49";
  // Threads, and how many of them had a connection (the others are new,
  // as when the pool grows).
  const std::pair<int, int> runs[] = {{64, 64}, {200, 200}, {200, 1}};
  for (const auto& [threads, connected] : runs) {
    CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(5));
    setenv("LDAPURI", proxy.Uri().c_str(), 1);
    CDirectorySettings s;
    std::atomic<int> warm{0};
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        // Names of their own: requests for one name would share a search.
        const std::string user = "DOM\\drop" + std::to_string(threads) + "-" + std::to_string(connected) + "-" +
                                 std::to_string(t);
        std::string value;
        if (t < connected && Culture(s, (user + "a").c_str(), value) != kADNoValue) ++wrong;
        ++warm;
        while (!go.load()) std::this_thread::yield();
        if (Culture(s, (user + "b").c_str(), value) != HRESULT_FROM_WIN32(1326)) ++wrong;
      });
    }
    while (warm.load() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = changed.CountLogged(refusedLine);
    proxy.SetTarget(changed.Port());
    proxy.DropAll();
    go = true;
    for (std::thread& t : running) t.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // slapd's log
    EXPECT_EQ(wrong.load(), 0) << threads << " " << connected;
    EXPECT_EQ(changed.CountLogged(refusedLine) - before, 1) << threads << " " << connected;
  }
  Directory();
}

// A refusal answered, after a new start, to a look-up of the start before
// judges nothing for the new one: it begins clean all the same.
TEST(DirectoryConcurrent, RefusalOfTheStartBeforeIsNotKept) {
  CDelayProxy proxy(Directory().Port(), std::chrono::milliseconds(400));
  setenv("LDAPURI", proxy.Uri().c_str(), 1);
  CTempDir dir;
  CBindAs bind(dir, "Wr0ng-S3cret", "Service");
  CDirectorySettings s;
  std::thread before([&] {
    std::string value;
    EXPECT_EQ(Culture(s, "DOM\before", value), HRESULT_FROM_WIN32(1326));
  });
  while (proxy.Accepted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ForgetDirectoryVerdicts();  // what the new start does
  before.join();
  EXPECT_FALSE(InBackOff(proxy.Uri(), nullptr));
  Directory();
}

// A look-up still waiting on a silent directory when the filter terminates
// reports its failure before the event source closes.
TEST(DirectoryConcurrent, LookUpInFlightReportsBeforeTheFilterTerminates) {
  CDelayProxy silent(Directory(false).Port(), CDelayProxy::kNeverAnswer);
  setenv("LDAPURI", silent.Uri().c_str(), 1);
  CTempDir dir;
  SetEventReportFile(dir.Path() + "events.txt");
  {
    CDirectorySettings s;
    ASSERT_TRUE(s.GetEventLog().Register("Quenlith Pellora"));
    std::thread lookUp([&] {
      std::string value;
      EXPECT_LT(s.GetADProperty(ci_string("DOM\\inflight"), "msExchUserCulture", value, "", "", true), 0);
    });
    while (silent.Accepted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.Uninitialize();  // what TerminateFilter does
    lookUp.join();
  }
  SetEventReportFile("");
  const std::vector<std::string> events = Lines(dir.Path() + "events.txt");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("for User inflight"), std::string::npos) << events[0];
  Directory();
}

namespace {

// The catalog's address is HX_LDAP_GC_URI when set and not empty, else
// LDAPURI, both read at each open.
TEST(DirectoryCatalog, CatalogVariableElseLdapUri) {
  Directory();
  auto opens = [] {
    IADs* object = nullptr;
    const HRESULT hr = ADsGetObject(L"GC://", &object);
    if (object != nullptr) object->Release();
    return SUCCEEDED(hr);
  };
  unsetenv("HX_LDAP_GC_URI");
  EXPECT_TRUE(opens());
  setenv("HX_LDAP_GC_URI", "", 1);
  EXPECT_TRUE(opens());
  setenv("HX_LDAP_GC_URI", ("ldap://127.0.0.1:" + std::to_string(CTestDirectory::FreePort()) + "/").c_str(), 1);
  EXPECT_FALSE(opens());
  unsetenv("HX_LDAP_GC_URI");
  EXPECT_TRUE(opens());
}

}  // namespace
