// The address web service over real HTTP, and the settings file.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "devserver/dev_server.h"
#include "devserver/dev_server_options.h"
#include "devserver_test_support.h"

namespace {

using namespace devserver;
using namespace devserver::testing_support;

constexpr const char* kDevSharedConstant = "20190417";  // the test deployment's shared constant

// Percent-encodes one form value, so "a b" becomes "a%20b". The buffer belongs to curl, so it is
// copied into a std::string and then released with curl_free. An empty input passes length 0,
// which makes curl measure the string itself and gives an empty result.
std::string Escape(const std::string& s) {
  char* e = curl_easy_escape(nullptr, s.c_str(), static_cast<int>(s.size()));
  std::string out(e);
  curl_free(e);
  return out;
}

// Builds the form body by hand. Channel and signature are inserted unescaped, which holds as long
// as they are plain digits and hexadecimal digits; package and parameter may contain characters
// such as spaces or "&" and are escaped.
std::string AddressForm(const std::string& package, const std::string& channel, const std::string& param,
                 const std::string& signature) {
  return "szPacketName=" + Escape(package) + "&nChannel=" + channel + "&szOnlyPararm=" + Escape(param) +
         "&strMD5Key=" + signature;
}

class DevServerAddress : public ServedTree {
 protected:
  // Leaves updateBase at its default, so the tests also cover what the service answers when that
  // setting is not given.
  DevServer& ServeWithConstant() {
    DevServerOptions o;
    o.addressService.sharedConstant = kDevSharedConstant;
    o.addressService.noticeBase = "{host}/notice";
    return Serve(std::move(o));
  }
  Fetched Post(const std::string& form) {
    FetchOptions o;
    o.postForm = form;
    return Fetch(Url(std::string(kAddressServicePath)), o);
  }
};

TEST_F(DevServerAddress, SignedRequestGetsTheBases) {
  DevServer& server = ServeWithConstant();
  const std::string package = "com.example.game";
  // The signature is made over the unescaped "a b" while the form carries "a%20b", so the request
  // is accepted only if the server decodes the fields before it checks them.
  const Fetched f = Post(AddressForm(package, "35005", "a b", AddressSignature(package, "35005", "a b", kDevSharedConstant)));
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.Header("content-type"), "text/xml; charset=utf-8");
  EXPECT_EQ(f.body, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string xmlns=\"http://tempuri.org/\">OK|" +
                        server.HostAndPort() + "|" + server.HostAndPort() + "/notice</string>");
  const auto records = server.Requests();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].method, "POST");
  EXPECT_EQ(records[0].path, kAddressServicePath);
}

TEST_F(DevServerAddress, BadSignatureIsRefusedAndTheConstantStaysUnsaid) {
  DevServer& server = ServeWithConstant();
  const std::string package = "com.example.game";
  // The signature is well formed but made with another constant, so the refusal comes from the
  // comparison and not from a missing field.
  const Fetched f = Post(AddressForm(package, "35005", "", AddressSignature(package, "35005", "", "19990101")));
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.body.find("OK|"), std::string::npos);
  EXPECT_NE(f.body.find("<string xmlns=\"http://tempuri.org/\">"), std::string::npos);
  EXPECT_EQ(Post("szPacketName=x").status, 500);  // fields missing
  // Stopped before the log is read, so no further request can add lines while they are searched.
  server.Stop();
  const auto lines = LogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("address request refused (bad signature) for package \"com.example.game\"") != std::string::npos;
  }));
  for (const std::string& l : lines) EXPECT_EQ(l.find(kDevSharedConstant), std::string::npos) << l;
}

TEST_F(DevServerAddress, SettingsCanChangeWhileRunningAndFaultsApply) {
  DevServer& server = ServeWithConstant();
  const std::string package = "com.example.game";
  const std::string form = AddressForm(package, "35005", "", AddressSignature(package, "35005", "", kDevSharedConstant));
  AddressServiceSettings only;
  // These settings start from the defaults and not from those the server is using, so the constant
  // has to be set again; without it even the correctly signed form would be refused.
  only.sharedConstant = kDevSharedConstant;
  only.packages = {"com.example.other"};
  server.SetAddressService(only);
  EXPECT_EQ(Post(form).body.find("OK|"), std::string::npos);
  only.packages.push_back(package);
  server.SetAddressService(only);
  EXPECT_NE(Post(form).body.find("OK|"), std::string::npos);

  // The web service path goes through the same fault rules as files. With fail=1 the first post
  // gets 502 and the next one reaches the service again.
  server.AddFault(std::string(kAddressServicePath) + ":fail=1,status=502");
  EXPECT_EQ(Post(form).status, 502);
  EXPECT_NE(Post(form).body.find("OK|"), std::string::npos);
}

TEST(DevServerSettings, ReadsEveryKeyRelativeToTheFile) {
  TempDir dir;
  WriteFile(dir.path() / "conf" / "devserver.json", R"({
    "root": "../tree",
    "port": 0,
    "requestLog": "requests.log",
    "keepAliveSeconds": 2,
    "threads": 4,
    "addressService": {"sharedConstant": "20190417", "updateBase": "{host}/u", "noticeBase": "n.example",
                       "packages": ["com.example.game"]},
    "faults": ["*.zip:stall=10,stall_for=0.5", "/VersionList.txt:fail=1"]
  })");
  const DevServerOptions o = LoadDevServerSettings(dir.path() / "conf" / "devserver.json");
  // The file lies in "conf", so "../tree" means the "tree" folder beside it. That folder does not
  // exist, and weakly_canonical resolves the dots and links without requiring it to.
  EXPECT_EQ(std::filesystem::weakly_canonical(o.root), std::filesystem::weakly_canonical(dir.path() / "tree"));
  EXPECT_EQ(o.requestLogFile, std::filesystem::absolute(dir.path() / "conf" / "requests.log"));
  EXPECT_EQ(o.keepAliveSeconds, 2);
  EXPECT_EQ(o.threads, 4);
  EXPECT_EQ(o.addressService.sharedConstant, "20190417");
  EXPECT_EQ(o.addressService.updateBase, "{host}/u");
  EXPECT_EQ(o.addressService.noticeBase, "n.example");
  EXPECT_EQ(o.addressService.packages, std::vector<std::string>{"com.example.game"});
  ASSERT_EQ(o.faults.size(), 2u);
  // Rules keep the order of the list: stall=10 in the first becomes stallAfterBytes 10, and fail=1
  // in the second becomes failFirst 1.
  EXPECT_EQ(o.faults[0].stallAfterBytes, 10);
  EXPECT_EQ(o.faults[1].failFirst, 1);
}

TEST(DevServerSettings, WrongFilesAreReportedWithTheirName) {
  TempDir dir;
  const auto file = dir.path() / "s.json";
  // Covers text that is not JSON, a top level that is not an object, a port of the wrong type, a
  // port above 65535, an unknown fault key and a thread count of zero.
  for (const char* text : {"not json", "[1]", R"({"port": "eighty"})", R"({"port": 70000})",
                           R"({"faults": ["*.zip:bogus=1"]})", R"({"threads": 0})"}) {
    WriteFile(file, text);
    try {
      LoadDevServerSettings(file);
      // Reached only when the loader accepts the text; it records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      // A bad fault rule given to AddFault throws std::invalid_argument, which is not a
      // std::runtime_error. Coming from a settings file it has to arrive as the latter, with the
      // file's name in the message, or it would escape this handler.
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(LoadDevServerSettings(dir.path() / "missing.json"), std::runtime_error);
}

}  // namespace
