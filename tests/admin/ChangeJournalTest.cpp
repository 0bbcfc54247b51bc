// The change journal on its own: a cursor gets exactly the devices that changed after it, however the changes of
// the fleet interleave before and after it.
#include <gtest/gtest.h>

#include "server/admin/ChangeJournal.hpp"

namespace kestrin::testing {
namespace {

using admin::ChangeJournal;
using Seen = std::vector<std::pair<std::string, std::vector<std::int64_t>>>;

constexpr const char* kEarly = "2026-12-17 10:00:00";
constexpr const char* kLate = "2026-12-17 10:00:10";

// Devices 1 to 6 online with 12.10 V at kEarly; device 7 never heard of.
class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::int64_t row = 1; row <= 6; ++row) journal.device_pulsed(row, "12.10", kEarly);
  }
  std::string cursor() { return journal.since("").cursor; }

  ChangeJournal journal;
};

TEST_F(Journal, ACursorGetsTheDevicesChangedAfterItWhateverChangedBefore) {
  journal.device_changed(2);
  journal.device_pulsed(3, "12.10", kEarly);
  const std::string before = cursor();
  journal.device_pulsed(4, "12.10", kLate);   // its time alone
  journal.device_changed(5);                  // changed after a time-only pulse before the cursor
  journal.device_pulsed(3, "11.90", kLate);   // its voltage: the whole row
  journal.device_connected(6, false);
  journal.device_pulsed(2, "12.10", kLate);   // its time alone, after a change before the cursor
  journal.device_changed(7);                  // a new row
  journal.device_pulsed(4, "12.10", kLate);   // pulsed twice: listed once
  const ChangeJournal::Since since = journal.since(before);
  EXPECT_FALSE(since.full);
  EXPECT_EQ(since.rows, (std::vector<std::int64_t>{3, 5, 6, 7}));
  EXPECT_EQ(since.seen, (Seen{{kLate, {2, 4}}}));
  EXPECT_TRUE(journal.since(since.cursor).empty());
}

TEST_F(Journal, ARemovedDeviceIsNamedOnceAndItsSlotForgotten) {
  const std::string before = cursor();
  journal.device_pulsed(1, "12.10", kLate);
  journal.device_removed(1, "350000000000001");
  journal.device_changed(2);
  const ChangeJournal::Since since = journal.since(before);
  EXPECT_EQ(since.rows, (std::vector<std::int64_t>{2}));
  EXPECT_TRUE(since.seen.empty());
  EXPECT_EQ(since.removed, (std::vector<std::string>{"350000000000001"}));
  journal.device_changed(1);  // the row number comes back as a new device
  EXPECT_EQ(journal.since(since.cursor).rows, (std::vector<std::int64_t>{1}));
}

}  // namespace
}  // namespace kestrin::testing
