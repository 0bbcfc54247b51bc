// kestrinctl watch against the real console-mode service: it prints the fleet first, then each change as it
// happens.
#include <gtest/gtest.h>

#include "support/E2eProcess.hpp"
#include "support/E2eService.hpp"

namespace kestrin::testing {
namespace {

// Runs the watch command of kestrinctl against a service started anew in each test, and judges it
// by what it prints and how it exits. The first test keeps watch running in the background while
// it creates and deletes devices over the service's request channel. The other two let kestrinctl
// run to its end and check the status and the output it leaves.
TEST(KestrinctlWatch, PrintsTheFleetThenEachChange) {
  e2e::E2eService service;
  service.request({{"path", "devices/356938035643809/create"}, {"name", "North"}});
  e2e::E2eProcess watch(e2e::bin_dir() / "kestrinctl", {"watch", "--wait", "25"}, service.admin_env(),
                        service.folder() / "watch.out");
  ASSERT_TRUE(watch.wait_for_output("device 356938035643809 'North' offline")) << watch.output();
  // Both waits must pass before South is created, so that its line below comes from a change and
  // not from the first listing.
  ASSERT_TRUE(watch.wait_for_output("open alerts: 0")) << watch.output();
  service.request({{"path", "devices/356938035643810/create"}, {"name", "South"}});
  EXPECT_TRUE(watch.wait_for_output("device 356938035643810 'South' offline")) << watch.output();
  service.request({{"path", "devices/356938035643809/delete"}});
  EXPECT_TRUE(watch.wait_for_output("device 356938035643809 removed")) << watch.output();
}

TEST(KestrinctlWatch, PrintsEachAnswerAsJson) {
  e2e::E2eService service;
  const e2e::Finished run = service.kestrinctl({"--json", "watch", "--count", "2", "--wait", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"full\": true"), std::string::npos) << run.out;
  const std::size_t first = run.out.find("\"cursor\"");
  ASSERT_NE(first, std::string::npos) << run.out;
  // The search starts one past the first match, so a single answer's cursor is not counted twice.
  EXPECT_NE(run.out.find("\"cursor\"", first + 1), std::string::npos) << "a second answer: " << run.out;
}

TEST(KestrinctlWatch, RefusesAWaitOutOfRange) {
  e2e::E2eService service;
  EXPECT_EQ(service.kestrinctl({"watch", "--wait", "26"}).status, 64);
}

}  // namespace
}  // namespace kestrin::testing
