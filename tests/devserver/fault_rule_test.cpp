/*
 * Checks the text form of fault rules and how a table of them turns into a plan for each request.
 * Parse reads "pattern:switch=value,..." into a FaultRule or throws, and FaultTable::PlanFor
 * merges the rules that match a path into one FaultPlan. PlanFor changes the table: each call
 * stands for one request and uses up failures and limited rules, so the order and number of calls
 * matter in these tests.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "devserver/fault.h"

namespace {

using devserver::FaultPlan;
using devserver::FaultRule;
using devserver::FaultTable;

TEST(FaultRule, ParsesEverySwitch) {
  const FaultRule r = FaultRule::Parse(
      "*.zip:stall=4096,stall_for=0.25,reset=9000,chunked=1,rate=20000,fail=2,status=500,delay=1.5,times=3");
  EXPECT_EQ(r.pattern, "*.zip");
  EXPECT_EQ(r.stallAfterBytes, 4096);
  EXPECT_EQ(r.stallSeconds, 0.25);
  EXPECT_EQ(r.resetAfterBytes, 9000);
  EXPECT_TRUE(r.omitContentLength);
  EXPECT_EQ(r.bytesPerSecond, 20000);
  EXPECT_EQ(r.failFirst, 2);
  EXPECT_EQ(r.failStatus, 500);
  EXPECT_EQ(r.firstByteDelaySeconds, 1.5);
  EXPECT_EQ(r.times, 3);
  // The text form reads back to the same rule.
  EXPECT_EQ(FaultRule::Parse(r.ToString()).ToString(), r.ToString());
}

TEST(FaultRule, DefaultsAndPatternsWithColons) {
  const FaultRule stall = FaultRule::Parse("/ab_ad/:stall=0");
  // 0 is a real setting, a stall before the first body byte, and differs from having no stall at
  // all.
  EXPECT_EQ(stall.stallAfterBytes, 0);
  EXPECT_FALSE(stall.stallSeconds);  // until released
  EXPECT_EQ(FaultRule::Parse("/x:fail=1").failStatus, 503);
  EXPECT_TRUE(FaultRule::Parse("/x:chunked").omitContentLength);
  EXPECT_EQ(FaultRule::Parse("/a:b:reset=1").pattern, "/a:b");  // the pattern ends at the last ":"
  EXPECT_EQ(FaultRule::Parse(":reset=1").pattern, "");
}

TEST(FaultRule, RefusesWrongText) {
  // Besides missing, malformed and unknown switches, the list holds switches that need another
  // one: stall_for without stall, and status without fail. The statuses 99 and 600 are refused as
  // out of range, a rate of 0 is refused too, and the last number is too large for a 32-bit
  // integer.
  for (const char* text : {"*.zip", "*.zip:", "*.zip:stall", "*.zip:stall=-1", "*.zip:stall=1k", "*.zip:bogus=1",
                           "*.zip:stall_for=1", "*.zip:fail=1,status=99", "*.zip:fail=1,status=600",
                           "*.zip:status=500", "*.zip:rate=0", "*.zip:delay=x", "*.zip:delay=-0.5",
                           "*.zip:chunked=2", "*.zip:fail=99999999999"}) {
    EXPECT_THROW(FaultRule::Parse(text), std::invalid_argument) << text;
  }
}

TEST(FaultTable, FailuresComeFirstThenTheBodySwitches) {
  FaultTable table;
  table.Add(FaultRule::Parse("*.zip:fail=2,status=500,reset=10"));
  // While failures are left, the plan holds the error status alone; the reset waits for the third
  // request.
  for (int i = 0; i < 2; ++i) {
    const FaultPlan p = table.PlanFor("/ab_ad/Res/1.0.1.zip");
    EXPECT_EQ(p.failStatus, 500);
    EXPECT_FALSE(p.resetAfterBytes);
  }
  const FaultPlan third = table.PlanFor("/ab_ad/Res/1.0.1.zip");
  EXPECT_FALSE(third.failStatus);
  EXPECT_EQ(third.resetAfterBytes, 10);
  const FaultPlan other = table.PlanFor("/VersionList.txt");
  EXPECT_FALSE(other.failStatus);
  EXPECT_FALSE(other.resetAfterBytes);
}

TEST(FaultTable, TimesLimitsTheBodySwitchesAndEarlierRulesWin) {
  FaultTable table;
  // The id returned by Add is what Remove takes further down.
  const int once = table.Add(FaultRule::Parse("*.zip:stall=100,stall_for=0.5,times=1"));
  table.Add(FaultRule::Parse("*:stall=7,rate=1000,chunked=1"));
  const FaultPlan first = table.PlanFor("/a.zip");
  EXPECT_EQ(first.stallAfterBytes, 100);  // the earlier rule's stall
  EXPECT_EQ(first.stallSeconds, 0.5);
  EXPECT_EQ(first.bytesPerSecond, 1000);  // switches the earlier rule leaves open come from later ones
  EXPECT_TRUE(first.omitContentLength);
  const FaultPlan second = table.PlanFor("/a.zip");
  EXPECT_EQ(second.stallAfterBytes, 7);  // the first rule is used up
  // The 0.5 seconds belonged to the used-up rule and do not carry over to the later rule's stall.
  EXPECT_FALSE(second.stallSeconds);

  table.Remove(once);
  table.Clear();
  const FaultPlan none = table.PlanFor("/a.zip");
  EXPECT_FALSE(none.stallAfterBytes);
  // The rate is a plain number, with 0 when no rule sets one.
  EXPECT_EQ(none.bytesPerSecond, 0);
}

TEST(FaultTable, FailuresOfTheFirstMatchingRuleWithFailuresLeft) {
  FaultTable table;
  table.Add(FaultRule::Parse("*.txt:fail=1,status=404"));
  table.Add(FaultRule::Parse("/VersionList.txt:fail=1,status=500"));
  // The first request spends the failure of the "*.txt" rule only. The second rule keeps its own
  // count, so the next request gets 500 and the third finds nothing left.
  EXPECT_EQ(table.PlanFor("/VersionList.txt").failStatus, 404);
  EXPECT_EQ(table.PlanFor("/VersionList.txt").failStatus, 500);
  EXPECT_FALSE(table.PlanFor("/VersionList.txt").failStatus);
}

}  // namespace
