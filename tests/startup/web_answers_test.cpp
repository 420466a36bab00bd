// What the start-up web requests make of their answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hybrid/startup/web_answers.h"

namespace web_answers_test {

// Three outcomes are told apart: OK with exactly three parts is ok, even when the addresses are
// empty; OK with any other number of parts is malformed; everything else, such as "Limit", a
// different root element or plain text, is neither. "OK|a:1" has two parts and "OK|a|b|c" four, so
// both are malformed.
TEST(WebServiceAnswerRead, OnlyAnOkStringWithThreePartsGivesAddresses) {
  struct Case {
    const char* document;
    bool ok;
    bool malformed;
    const char* update;
  };
  const std::vector<Case> cases = {
      {R"(<?xml version="1.0"?><string xmlns="http://tempuri.org/">OK|a:1|b:2</string>)", true, false, "a:1"},
      {"<string>OK||</string>", true, false, ""},
      {"<string>OK|a:1</string>", false, true, ""},
      {"<string>OK|a|b|c</string>", false, true, ""},
      {"<string>Limit</string>", false, false, ""},
      {"<other>OK|a|b</other>", false, false, ""},
      {"OK|a|b", false, false, ""},  // not a document
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    const hybrid::WebServiceAnswer answer = hybrid::ReadWebServiceAnswer(c.document);
    EXPECT_EQ(answer.ok, c.ok) << c.document;
    EXPECT_EQ(answer.malformed, c.malformed) << c.document;
    // The address is compared only for accepted answers; the update column of the other rows is a
    // filler.
    if (c.ok) {
      EXPECT_EQ(answer.updateUrl, c.update) << c.document;
    }
  }
  EXPECT_EQ(hybrid::ReadWebServiceAnswer("<string>OK|u|n</string>").noticeUrl, "n");
}

// The mode may be given by name or by number, as "2" reads as IOS, and fields after the second are
// ignored. A text without a usable mode gives nullopt and a reason, so the caller can keep its
// current mode and log why.
TEST(AuditModeRead, TheSecondFieldNamesTheModeOrTheReasonSaysWhyNot) {
  std::string why;
  EXPECT_EQ(hybrid::ReadAuditModeText("1|Andaroid|demo", &why), hybrid::TCFC::EM_AuditMode::Andaroid);
  EXPECT_EQ(hybrid::ReadAuditModeText("1|2", &why), hybrid::TCFC::EM_AuditMode::IOS);
  EXPECT_EQ(hybrid::ReadAuditModeText("1|Nonsense", &why), std::nullopt);
  EXPECT_EQ(why, "AtuditMode.txt: \"Nonsense\" is no audit mode; the mode stays");
  EXPECT_EQ(hybrid::ReadAuditModeText("no fields", &why), std::nullopt);
  EXPECT_EQ(why, "AtuditMode.txt has no mode field; the mode stays");
}

}  // namespace web_answers_test
