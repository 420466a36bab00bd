#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hybrid/channel/ini/ini_exp_component.h"
#include "hybrid/channel/ini/ini_session_component.h"

namespace {

struct SessionCase {
  std::string line;
  bool header;
  std::string name;
};

TEST(IniSessionTest, HeaderRules) {
  const SessionCase cases[] = {
      {"[Info]", true, "Info"},
      {"  [Info]  ", true, "Info"},          // blanks around the brackets are trimmed first
      {"[ Info ]", true, " Info "},          // blanks inside are part of the name
      {"[Server-1.0.2]", true, "Server-1.0.2"},  // a version after "-" stays in the name
      {"[a]b]", true, "a"},                  // the name ends at the first "]"
      {"[a][b]", true, "a"},
      {"[]", true, ""},
      {"[[a]]", true, "[a"},
      {"", false, ""},
      {"   ", false, ""},
      {"[Info", false, ""},
      {"Info]", false, ""},
      {"[Info] x", false, ""},
      {"x [Info]", false, ""},
      {"[", false, ""},
      {"]", false, ""},
  };
  for (const auto& c : cases) {
    hybrid::IniSessionComponent session;
    std::string line = c.line;
    EXPECT_EQ(session.Parse(line, true), c.header) << '"' << c.line << '"';
    EXPECT_EQ(session.GetName(), c.name) << '"' << c.line << '"';
  }
}

TEST(IniSessionTest, NonHeaderKeepsTheLastName) {
  hybrid::IniSessionComponent session;
  std::string header = "[Info]";
  ASSERT_TRUE(session.Parse(header, true));
  std::string value = "key = 1";
  EXPECT_FALSE(session.Parse(value, true));
  EXPECT_EQ(session.GetName(), "Info");
}

std::shared_ptr<hybrid::IniExpComponent> Exp(std::string line) {
  auto exp = std::make_shared<hybrid::IniExpComponent>();
  EXPECT_TRUE(exp->Parse(line, true)) << line;
  return exp;
}

TEST(IniSessionTest, ExpressionList) {
  hybrid::IniSessionComponent session;
  auto a = Exp("a = 1");
  auto b = Exp("b = 2");
  auto a2 = Exp("a = 3");

  EXPECT_TRUE(session.AddExp(a, true));
  EXPECT_FALSE(session.AddExp(a, true));  // the very same object
  EXPECT_TRUE(session.AddExp(a2, true));  // an equal key is another expression
  EXPECT_TRUE(session.AddExp(a, false));  // without bMulti it is added again
  EXPECT_TRUE(session.AddExp(b, true));
  EXPECT_FALSE(session.AddExp(nullptr, false));
  ASSERT_EQ(session.GetExpSize(), 4);

  EXPECT_EQ(session.GetExp(0), a);
  EXPECT_EQ(session.GetExp(1), a2);
  EXPECT_EQ(session.GetExp(3), b);
  EXPECT_EQ(session.GetExp(4), nullptr);
  EXPECT_EQ(session.GetExp(-1), nullptr);

  EXPECT_EQ(session.GetExp("a"), a);  // the first with that key
  EXPECT_EQ(session.GetExp("b"), b);
  EXPECT_EQ(session.GetExp("A"), nullptr);
  EXPECT_EQ(session.GetExp(""), nullptr);
}

}  // namespace
