// Merging the update lists of several versions into one plan, and the paths
// the merge refuses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/update_path.h"
#include "tests/host/platform_test_support.h"

namespace {

using hybrid::ALUpdateUtils;
using hybrid::EUpdateMode;
using hybrid::MergePlan;
using hybrid::MergeUnit;
using hybrid::UpdateUnit;

constexpr EUpdateMode kAdd = EUpdateMode::eMode_Addtion;
constexpr EUpdateMode kModify = EUpdateMode::eMode_Modify;
constexpr EUpdateMode kDelete = EUpdateMode::eMode_Delete;

MergeUnit Entry(std::string path, std::int64_t length, EUpdateMode mode, std::string version) {
  MergeUnit unit;
  unit.m_szPath = std::move(path);
  unit.m_iFileLength = length;
  unit.m_eUpdateMode = mode;
  unit.m_szVersion = std::move(version);
  return unit;
}

struct VersionList {
  std::string version;
  std::vector<UpdateUnit> units;
};

struct MergeCase {
  const char* name;
  std::vector<VersionList> lists;
  std::vector<MergeUnit> plan;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class ListsMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ListsMerge, PlanAfterAllLists) {
  MergePlan plan;
  for (const VersionList& list : GetParam().lists) ALUpdateUtils::Merge(plan, list.units, list.version);
  EXPECT_EQ(plan.Entries(), GetParam().plan);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListsMerge,
    ::testing::Values(
        // Added in 1.0.1 and deleted in 1.0.2: nothing to fetch, nothing to delete.
        MergeCase{"AddedThenDeleted",
                  {{"1.0.1", {{"a", 10, kAdd}}}, {"1.0.2", {{"a", 0, kDelete}}}},
                  {}},
        // Modified in 1.0.1 and 1.0.3: fetched once, from 1.0.3 with its length.
        MergeCase{"ModifiedTwice",
                  {{"1.0.1", {{"b", 11, kModify}}}, {"1.0.2", {{"c", 5, kAdd}}}, {"1.0.3", {{"b", 33, kModify}}}},
                  {Entry("b", 33, kModify, "1.0.3"), Entry("c", 5, kAdd, "1.0.2")}},
        // A file that existed before and is deleted later is deleted.
        MergeCase{"ModifiedThenDeleted",
                  {{"1.0.1", {{"d", 4, kModify}}}, {"1.0.2", {{"d", 0, kDelete}}}},
                  {Entry("d", 0, kDelete, "1.0.2")}},
        // Deleted and added again later: fetched from the later version.
        MergeCase{"DeletedThenAdded",
                  {{"1.0.1", {{"e", 0, kDelete}}}, {"1.0.2", {{"e", 9, kAdd}}}},
                  {Entry("e", 9, kAdd, "1.0.2")}},
        // Added, dropped by a deletion, added once more: planned again.
        MergeCase{"AddedDeletedAdded",
                  {{"1.0.1", {{"f", 1, kAdd}}}, {"1.0.2", {{"f", 0, kDelete}}}, {"1.0.3", {{"f", 3, kAdd}}}},
                  {Entry("f", 3, kAdd, "1.0.3")}},
        // An older or equal version never overrides what a newer one planned.
        MergeCase{"OlderListLeavesEntry",
                  {{"1.0.3", {{"g", 3, kModify}}}, {"1.0.1", {{"g", 1, kDelete}}}, {"1.0.3", {{"g", 0, kDelete}}}},
                  {Entry("g", 3, kModify, "1.0.3")}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(ListsMerge, PlanKeepsTheOrderOfTheLists) {
  MergePlan plan;
  ALUpdateUtils::Merge(plan, {{"z", 1, kAdd}, {"a", 1, kAdd}, {"m", 1, kAdd}}, "1.0.1");
  ALUpdateUtils::Merge(plan, {{"b", 1, kAdd}, {"a", 2, kModify}}, "1.0.2");
  std::vector<std::string> order;
  for (const MergeUnit& unit : plan.Entries()) order.push_back(unit.m_szPath);
  EXPECT_EQ(order, (std::vector<std::string>{"z", "a", "m", "b"}));
}

struct RefusedCase {
  const char* path;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.path; }

class ListsRefusedPath : public ::testing::TestWithParam<RefusedCase> {};

// A path that would leave the local resource tree never enters the plan;
// the refusal is a warning naming the path.
TEST_P(ListsRefusedPath, NeverPlanned) {
  host::testing_support::LogCapture warnings(host::LogType::Warning);
  MergePlan plan;
  ALUpdateUtils::Merge(plan, {{GetParam().path, 10, kAdd}, {"ok/file.ab", 5, kAdd}}, "1.0.1");
  ALUpdateUtils::Merge(plan, {{GetParam().path, 0, kDelete}}, "1.0.2");
  EXPECT_EQ(plan.Entries(), std::vector<MergeUnit>{Entry("ok/file.ab", 5, kAdd, "1.0.1")});
  ASSERT_EQ(warnings.messages.size(), 2u);
  EXPECT_NE(warnings.messages[0].find(GetParam().path), std::string::npos) << warnings.messages[0];
  EXPECT_FALSE(hybrid::IsSafeUpdatePath(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Paths, ListsRefusedPath,
                         ::testing::Values(RefusedCase{"../outside.txt"}, RefusedCase{"a/../../outside.txt"},
                                           RefusedCase{"a/.."}, RefusedCase{"a\\..\\..\\x"},
                                           RefusedCase{"/etc/passwd"}, RefusedCase{"\\share\\x"},
                                           RefusedCase{"C:/Windows/x"}, RefusedCase{"c:x"},
                                           RefusedCase{"a/\tb"}));

TEST(ListsUpdatePath, InsideTheTree) {
  for (const char* path : {"a.ab", "a/b/c.ab", "./a", "a/./b", "..a/b..", "a..b/c"})
    EXPECT_TRUE(hybrid::IsSafeUpdatePath(path)) << path;
  EXPECT_FALSE(hybrid::IsSafeUpdatePath(""));
  EXPECT_FALSE(hybrid::IsSafeUpdatePath(std::string("a\0/../../b", 10)));
}

}  // namespace
