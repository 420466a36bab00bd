/*
 * Checks the address service by calling its functions directly on form fields, with no server or
 * socket involved. The first test pins the signature format against an MD5 computed here; the
 * later ones build their requests with AddressSignature and so rest on that format.
 * AnswerAddressRequest then takes settings, form and host, and the tests read the acceptance flag,
 * status, body and refusal reason from its result. The last test covers the XML envelope alone.
 */
#include <gtest/gtest.h>

#include "devserver/address_service.h"
#include "hybrid/foundation/files/md5.h"

namespace {

using devserver::AddressAnswer;
using devserver::AddressServiceSettings;
using devserver::AddressSignature;
using devserver::AnswerAddressRequest;
using Fields = std::multimap<std::string, std::string>;

constexpr const char* kConstant = "20190417";  // the test deployment's shared constant

// Hashes the text separately from AddressSignature, so the format test compares two computations
// instead of one function with itself.
std::string Md5Of(const std::string& s) {
  hybrid::Md5 md5;
  md5.Update(s.data(), s.size());
  return md5.FinishHex();
}

Fields Form(const std::string& package, const std::string& channel, const std::string& param,
            const std::string& signature) {
  return {{"szPacketName", package}, {"nChannel", channel}, {"szOnlyPararm", param}, {"strMD5Key", signature}};
}

AddressServiceSettings Settings() {
  AddressServiceSettings s;
  s.sharedConstant = kConstant;
  s.updateBase = "{host}/update";
  s.noticeBase = "notice.example:8080";
  return s;
}

TEST(AddressService, SignatureIsTheMd5OfTheDottedText) {
  EXPECT_EQ(AddressSignature("com.example.game", "35005", "", kConstant),
            Md5Of(std::string("com.example.game.35005..") + kConstant));
  // An MD5 digest has 16 bytes, and two hexadecimal digits for each give 32 characters.
  EXPECT_EQ(AddressSignature("com.example.game", "35005", "", kConstant).size(), 32u);
}

TEST(AddressService, AcceptedAnswerIsTheOkStringInTheWebServiceEnvelope) {
  const std::string sig = AddressSignature("com.example.game", "35005", "x", kConstant);
  const AddressAnswer a = AnswerAddressRequest(Settings(), Form("com.example.game", "35005", "x", sig), "127.0.0.1:4711");
  EXPECT_TRUE(a.accepted);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string xmlns=\"http://tempuri.org/\">"
            "OK|127.0.0.1:4711/update|notice.example:8080</string>");
  // Upper-case hexadecimal digits carry the same signature.
  std::string upper = sig;
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(AnswerAddressRequest(Settings(), Form("com.example.game", "35005", "x", upper), "h").accepted);
}

TEST(AddressService, RefusalsAreOtherStrings) {
  const std::string good = AddressSignature("com.example.game", "35005", "", kConstant);
  struct Case {
    const char* name;
    AddressServiceSettings settings;
    Fields form;
    int status;
  };
  AddressServiceSettings noConstant = Settings();
  // The form for this case is signed without a constant too, so a mere comparison of signatures
  // could match; the service has to refuse because none is configured.
  noConstant.sharedConstant.clear();
  AddressServiceSettings onlyOther = Settings();
  onlyOther.packages = {"com.example.other"};
  const Case cases[] = {
      {"wrong signature", Settings(), Form("com.example.game", "35005", "", Md5Of("nonsense")), 200},
      {"signature of another channel", Settings(),
       Form("com.example.game", "35006", "", good), 200},
      {"no shared constant configured", noConstant,
       Form("com.example.game", "35005", "", AddressSignature("com.example.game", "35005", "", "")), 200},
      {"package not served", onlyOther, Form("com.example.game", "35005", "", good), 200},
      {"missing field", Settings(), Fields{{"szPacketName", "com.example.game"}, {"nChannel", "35005"}}, 500},
  };
  for (const Case& c : cases) {
    const AddressAnswer a = AnswerAddressRequest(c.settings, c.form, "h");
    EXPECT_FALSE(a.accepted) << c.name;
    EXPECT_EQ(a.status, c.status) << c.name;
    // Four of the five refusals still answer 200, so the missing "OK|" is what tells a client that
    // it was refused.
    EXPECT_EQ(a.body.find("OK|"), std::string::npos) << c.name;
    EXPECT_EQ(a.body.find(kConstant), std::string::npos) << c.name;  // the constant never goes out
    EXPECT_FALSE(a.reason.empty()) << c.name;
  }
}

TEST(AddressService, EnvelopeEscapesTheText) {
  EXPECT_EQ(devserver::WebServiceString("a&b<c>"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string xmlns=\"http://tempuri.org/\">a&amp;b&lt;c&gt;</string>");
}

}  // namespace
