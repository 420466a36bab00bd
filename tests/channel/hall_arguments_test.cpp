// The hall's start-up arguments: which argument sets which value, removal
// of the markers, later arguments overwriting earlier ones, and port texts
// that make no usable port.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hybrid/channel/hall/hall_arguments.h"

namespace {

using hybrid::ApplyHallArguments;
using hybrid::HallLaunchValues;
using hybrid::HallPortProblem;

// Checks ApplyHallArguments by table: a row holds an argument list and the five results expected
// from it, and one parameterised test applies the list to fresh HallLaunchValues and compares all
// five. The separate test at the end starts from filled values instead, because a row starting
// from defaults cannot show that an unnamed value is kept.
struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  std::string openid;
  std::string key;
  std::string pfkey;
  std::int32_t port;
  HallPortProblem problem;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArgumentCase; failures then show the case name.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class HallArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(HallArgumentsTest, SetsTheNamedValues) {
  const ArgumentCase& c = GetParam();
  HallLaunchValues values;
  ApplyHallArguments(c.args, values);
  EXPECT_EQ(values.Openid, c.openid);
  EXPECT_EQ(values.Key, c.key);
  EXPECT_EQ(values.Pfkey, c.pfkey);
  EXPECT_EQ(values.Port, c.port);
  EXPECT_EQ(values.portProblem, c.problem);
}

// The rows fix how overlapping markers act. "openid=ABC" contains "id=", whose removal leaves
// openABC; "portid=5" sets both the id port5 and the port 5; "pfkey=P" leaves Key alone. The last
// port argument decides port and problem together: 6011 followed by x ends as 0 with NoDigits, the
// reverse order as 6011 with None. Row names become test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rules, HallArgumentsTest,
    ::testing::Values(
        ArgumentCase{"PortAndId", {"game.exe", "port=6011", "id=ABC"}, "ABC", "", "", 6011, HallPortProblem::None},
        ArgumentCase{"PfkeySetsOnlyPfkey", {"pfkey=P"}, "", "", "P", 0, HallPortProblem::None},
        ArgumentCase{"KeySetsOnlyKey", {"key=K"}, "", "K", "", 0, HallPortProblem::None},
        ArgumentCase{"OpenidKeepsItsPrefix", {"openid=ABC"}, "openABC", "", "", 0, HallPortProblem::None},
        ArgumentCase{"EveryMarkerIsRemoved", {"id=A-id=B", "key=x-key=y"}, "A-B", "x-y", "", 0, HallPortProblem::None},
        ArgumentCase{"EveryRunOfNonDigitsGoes", {"--port:60a1_1"}, "", "", "", 6011, HallPortProblem::None},
        ArgumentCase{"LeadingZeros", {"port=006011"}, "", "", "", 6011, HallPortProblem::None},
        ArgumentCase{"LaterArgumentsOverwrite", {"port=1", "id=A", "port=2", "id=B"}, "B", "", "", 2,
                     HallPortProblem::None},
        ArgumentCase{"OneArgumentSeveralRules", {"portid=5"}, "port5", "", "", 5, HallPortProblem::None},
        ArgumentCase{"MatchingIsCaseSensitive", {"PORT=6011", "ID=ABC", "KEY=K"}, "", "", "", 0,
                     HallPortProblem::None},
        ArgumentCase{"PortWithoutDigits", {"port=abc", "id=ABC"}, "ABC", "", "", 0, HallPortProblem::NoDigits},
        ArgumentCase{"PortAboveTheTcpRange", {"port=65536"}, "", "", "", 0, HallPortProblem::OutOfRange},
        ArgumentCase{"PortBeyondInt32", {"port=99999999999"}, "", "", "", 0, HallPortProblem::OutOfRange},
        ArgumentCase{"HighestPort", {"port=65535"}, "", "", "", 65535, HallPortProblem::None},
        ArgumentCase{"PortZeroIsMissingNotBroken", {"port=0"}, "", "", "", 0, HallPortProblem::None},
        ArgumentCase{"GoodPortAfterABadOne", {"port=x", "port=6011"}, "", "", "", 6011, HallPortProblem::None},
        ArgumentCase{"BadPortAfterAGoodOne", {"port=6011", "port=x"}, "", "", "", 0, HallPortProblem::NoDigits}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

TEST(HallArgumentsKeep, ValuesNotNamedKeepWhatTheyHeld) {
  // The texts and the port start out filled, so a value wrongly cleared would show; only "key=K1"
  // carries a marker.
  HallLaunchValues values{"OLD", "K0", "P0", 7000, HallPortProblem::None};
  ApplyHallArguments(std::vector<std::string>{"game.exe", "key=K1"}, values);
  EXPECT_EQ(values.Openid, "OLD");
  EXPECT_EQ(values.Key, "K1");
  EXPECT_EQ(values.Pfkey, "P0");
  EXPECT_EQ(values.Port, 7000);
}

}  // namespace
