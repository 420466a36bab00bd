// Size and speed texts of the update progress display.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "hybrid/update/batch/al_update_utils.h"

namespace {

using hybrid::ALUpdateUtils;

// Checks the texts made from byte counts and from byte rates, each against a table of inputs and
// exact expected strings. Both suites share one case type but have their own fixture, so each
// table feeds only its own formatter. The values cluster around the points where the unit changes.
struct TextCase {
  std::int64_t value;
  const char* text;
};

// GoogleTest finds this by argument type and names the failing case with it instead of dumping raw
// bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.value << " -> " << c.text; }

class ListsTransSize : public ::testing::TestWithParam<TextCase> {};

TEST_P(ListsTransSize, KilobytesBelowOneMegabyte) {
  EXPECT_EQ(ALUpdateUtils::TransSize(GetParam().value), GetParam().text);
}

// The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which prints as 1024.00 but
// stays in KB.
INSTANTIATE_TEST_SUITE_P(Cases, ListsTransSize,
                         ::testing::Values(TextCase{0, "0.00 KB"}, TextCase{1536, "1.50 KB"},
                                           TextCase{1048575, "1024.00 KB"}, TextCase{1048576, "1.00 MB"},
                                           TextCase{3 * 1048576, "3.00 MB"},
                                           // Beyond 32 bits: 6 GiB.
                                           TextCase{6LL * 1024 * 1048576, "6144.00 MB"}));

class ListsSpeedText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ListsSpeedText, WholeUnitsWithOneDecimal) {
  EXPECT_EQ(ALUpdateUtils::GetSpeedText(GetParam().value), GetParam().text);
}

// A unit changes only above its limit, so 1024 is still bytes and 1025 is KB. The division drops
// the remainder: 3071 / 1024 gives 2.0, not 3.0.
INSTANTIATE_TEST_SUITE_P(Cases, ListsSpeedText,
                         ::testing::Values(TextCase{0, "0.0B/S"}, TextCase{900, "900.0B/S"},
                                           TextCase{1024, "1,024.0B/S"}, TextCase{1025, "1.0KB/S"},
                                           TextCase{2048, "2.0KB/S"}, TextCase{3071, "2.0KB/S"},
                                           TextCase{1048576, "1,024.0KB/S"}, TextCase{1048577, "1.0M/S"},
                                           TextCase{5LL * 1048576 + 1, "5.0M/S"},
                                           TextCase{5000LL * 1048576, "5,000.0M/S"}));

}  // namespace
