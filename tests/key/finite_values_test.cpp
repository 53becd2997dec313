// The check that refuses a signal with an infinite or NaN sample.
#include "key/finite_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kf = tonalyx::keyfinder;

namespace {

// Every position of a bad value counts, whether it falls in the vector
// lanes or in the tail after them.
TEST(AllFinite, FindsAnyInfinityOrNaNWherever) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const std::vector<double> ordinary = {0.0,
                                        -0.0,
                                        1.0,
                                        -1.0,
                                        std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::lowest(),
                                        std::numeric_limits<double>::denorm_min(),
                                        -std::numeric_limits<double>::min()};
  EXPECT_TRUE(kf::allFinite({}));
  for (const std::size_t length : {1u, 7u, 8u, 9u, 17u, 100u}) {
    std::vector<double> values(length);
    for (std::size_t i = 0; i < length; ++i) {
      values[i] = ordinary[i % ordinary.size()];
    }
    EXPECT_TRUE(kf::allFinite(values)) << length;
    for (const double bad : {kInfinity, -kInfinity, std::numeric_limits<double>::quiet_NaN()}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::vector<double> spoiled = values;
        spoiled[at] = bad;
        EXPECT_FALSE(kf::allFinite(spoiled)) << length << " " << at << " " << bad;
      }
    }
  }
}

}  // namespace
