// The console's gates read the service's rights table: every kind of request the service's rights test sends is
// offered to exactly the roles the service serves, and refused with the role's name otherwise.
#include <gtest/gtest.h>

#include "console/shell/OperatorRights.hpp"
#include "support/RightsCases.hpp"

namespace kestrin::console {
namespace {

namespace cases = kestrin::testing::rights;
using cases::Kind;

const std::string kDevice = "350000000000000";

class ConsoleRights : public ::testing::TestWithParam<std::tuple<Kind, Role>> {};

TEST_P(ConsoleRights, TheGateOpensForTheRolesTheServiceServes) {
  const auto& [kind, role] = GetParam();
  const Mapping request = cases::request_for(kind, kDevice, {{"filled", "by the sender"}});
  const OperatorRights::Gate gate = OperatorRights::gate(role, request);
  EXPECT_EQ(gate.allowed, cases::serves(kind, role)) << request.dump();
  EXPECT_EQ(gate.toolTip, gate.allowed ? QString() : QStringLiteral("Недоступно для ролі «%1»").arg(roleTitle(role)));
}

TEST(ConsoleRightsBeforeLogin, EveryGateIsOpenUntilTheServiceNamesTheRole) {
  for (const Kind& kind : cases::kinds()) {
    EXPECT_TRUE(OperatorRights::gate(std::nullopt, cases::request_for(kind, kDevice, {})).allowed)
        << kind.name;
  }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Kind, Role>>& info) {
  return std::string(std::get<0>(info.param).name) + "_by_" + std::string(admin::role_name(std::get<1>(info.param)));
}

INSTANTIATE_TEST_SUITE_P(EveryRoleAndKind, ConsoleRights,
                         ::testing::Combine(::testing::ValuesIn(cases::kinds()),
                                            ::testing::ValuesIn(admin::kRoles)),
                         caseName);

}  // namespace
}  // namespace kestrin::console
