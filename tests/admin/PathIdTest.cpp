// The one reader of ids in request paths (an alert's, a stored command's): a positive decimal number, whole.
#include <gtest/gtest.h>

#include "server/admin/HandlerSupport.hpp"

namespace kestrin::testing {
namespace {

TEST(PathId, OnlyAWholePositiveDecimalNumberIsAnId) {
  struct Case {
    const char* piece;
    std::optional<std::int64_t> id;
  };
  const Case cases[] = {
      {"1", 1},
      {"42", 42},
      {"9223372036854775807", INT64_MAX},
      {"0", std::nullopt},
      {"-3", std::nullopt},
      {"", std::nullopt},
      {"7a", std::nullopt},
      {" 7", std::nullopt},
      {"+7", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(admin::parse_id(c.piece), c.id) << '"' << c.piece << '"';
}

}  // namespace
}  // namespace kestrin::testing
