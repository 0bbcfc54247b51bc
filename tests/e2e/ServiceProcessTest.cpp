// The real KestrinServer-console: first start in an empty data folder, a device admitted, SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <asio.hpp>
#include <gtest/gtest.h>

#include "support/E2eProcess.hpp"
#include "server/db/SQLiteConn.hpp"
#include "server/db/Schema.hpp"
#include "support/FakeDevice.hpp"
#include "support/StoredUsers.hpp"
#include "support/TestUsers.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e {
namespace {

// Starts the service programs as separate processes in a temporary folder tree made for each test,
// and judges them from outside by their output, exit status, files and SQLite database. The
// fixture copies the console program into a bin folder, where Service.conf is written beside it,
// and points ALLUSERSPROFILE at a profile folder whose Kestrin subfolder holds the data.
// Configuration, and any database a test prepares, must be in place before the process starts.
// While the service runs, tests read and write its database through a connection of their own.
constexpr const char* kImei = "351234567890123";

class ServiceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string root = (std::filesystem::temp_directory_path() / "kestrin-service-e2e-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer; root
    // holds the real path only after this call.
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    folder = root;
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_directories(folder / "profile");
    std::filesystem::copy_file(std::filesystem::path(KESTRIN_BIN_DIR) / "KestrinServer-console", program());
  }
  void TearDown() override {
    // The process is released before the folder is removed, because it runs from that folder and
    // keeps its log and database there.
    process.reset();
    std::filesystem::remove_all(folder);
  }

  std::filesystem::path program() const { return folder / "bin" / "KestrinServer-console"; }
  std::filesystem::path data() const { return folder / "profile" / "Kestrin"; }

  void write_config(const std::string& port) {
    // The port goes in as a JSON string, not a number: 40123 is written as "port": "40123".
    std::ofstream(folder / "bin" / "Service.conf")
        << R"({"host": "127.0.0.1", "port": ")" << port << R"(", "gui_port": "6000"})";
  }

  void launch(std::map<std::string, std::string> env = {}) {
    // Inserting into a map leaves keys that are already there alone, so whatever a test passes in
    // wins over these defaults.
    env.insert({{"ALLUSERSPROFILE", (folder / "profile").string()},
                {"KESTRIN_ADMIN_PORT", std::to_string(free_port())},
                {"KESTRIN_ADMIN_PASSWORD", ""},
                {"KESTRIN_LOG_LEVEL", "info"}});
    // The new process is started before the assignment drops the earlier one, so a test that
    // launches twice must see the first process end beforehand.
    process = std::make_unique<E2eProcess>(program(), std::vector<std::string>{}, env, folder / "service.log");
  }

  std::filesystem::path folder;
  std::unique_ptr<E2eProcess> process;
};

// The exit status of a process that ends by itself (-1 when it does not within the guard).
int exit_status(E2eProcess& process) {
  if (!testing::wait_until([&] { return !process.running(); }, std::chrono::seconds(60))) return -1;
  // The process has already ended here, so terminate only serves to collect its status. Death by a
  // signal shows as 128 plus the signal number, so SIGKILL (9) gives 137.
  return process.terminate();
}

std::string last_line(const std::string& text) {
  // Trailing newlines are skipped first, and end is the index of the last character kept. For
  // "a\nStopped\n" end is 8 and start is 1, so 7 characters are taken from index 2: "Stopped".
  // Text that is empty or holds only newlines gives an empty string.
  const auto end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const auto start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST_F(ServiceProcessTest, FirstStartServesADeviceAndStopsOnSigterm) {
  const unsigned short port = free_port();
  write_config(std::to_string(port));
  launch();
  // The checks below look at the files once, without waiting, so they rely on the folder, database
  // and password file being made before this line is printed.
  ASSERT_TRUE(process->wait_for_output("Serving on 127.0.0.1:" + std::to_string(port))) << process->output();

  EXPECT_TRUE(std::filesystem::is_directory(data() / "Log"));
  ASSERT_TRUE(std::filesystem::exists(data() / "Kestrin.sqlite"));
  std::string password;
  std::getline(std::ifstream(data() / "initial-admin-password"), password);
  EXPECT_EQ(password.size(), 20u);
  struct stat info {};
  ASSERT_EQ(::stat((data() / "initial-admin-password").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: only the owner may read and
  // write the password file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(process->output().find("ERROR    SQLiteConn: Database does not exist!"), std::string::npos);
  EXPECT_EQ(process->output().find(password), std::string::npos);

  SQLiteConnClass db(data() / "Kestrin.sqlite");
  // The device is added while the service is already serving, so its admission below depends on
  // the service seeing the table as it is when the device connects.
  db.execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {std::string(kImei), std::string("gate")});
  const auto connection = [&] { return as_int(db.fetchone("SELECT connection FROM devices")->front()); };

  testing::FakeDevice device(port, kImei);
  device.life_pulse(13, 2);
  // Waiting for the reply comes before the database checks, so that the pulse has been handled
  // when the row is read. The pulse's 13 and 2 are stored as the text "13.2".
  EXPECT_EQ(device.receive(), Bytes{0x00});
  EXPECT_EQ(connection(), 1);
  EXPECT_EQ(db.fetchone("SELECT voltage FROM devices"), (DbRow{std::string("13.2")}));

  EXPECT_EQ(process->terminate(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(device.wait_closed());
  // The process has ended by now, so a 0 here means the service marked the device offline during
  // its own shutdown.
  EXPECT_EQ(connection(), 0);
  const std::string last = last_line(process->output());
  EXPECT_TRUE(last.ends_with("Stopped")) << last;
}

// A database with `count` registered devices of consecutive IMEIs from `base`, made directly (registering them one
// by one through the admin channel would take minutes).
void register_fleet(const std::filesystem::path& database, std::int64_t base, int count) {
  // The variable is set in the test's own process for the length of the open_db call, which
  // creates the database the service will later find.
  setenv("KESTRIN_ADMIN_PASSWORD", "fleet", 1);
  const auto db = open_db(database);
  unsetenv("KESTRIN_ADMIN_PASSWORD");
  std::vector<DbStatement> statements;
  for (std::int64_t imei = base; imei < base + count; ++imei) {
    statements.push_back({"INSERT INTO devices (IMEI) VALUES (?)", {std::to_string(imei)}});
  }
  // One transaction for all rows spares SQLite a separate commit for each of the thousands of
  // inserts.
  db->execute_transaction(statements);
}

// Under a soft open-file limit of 1,024 (systemd's default) the service raises it to the hard limit at start, and
// admits more devices than the soft limit would hold.
TEST_F(ServiceProcessTest, UnderASoftLimitOf1024TwoThousandDevicesAreAdmitted) {
  constexpr int kFleet = 2000;
  constexpr std::int64_t kBase = 352000000000000;
  // The service has not run yet, so nothing else has made the data folder that the database goes
  // into.
  std::filesystem::create_directories(data());
  register_fleet(data() / "Kestrin.sqlite", kBase, kFleet);
  const unsigned short port = free_port();
  write_config(std::to_string(port));
  // prlimit sets the soft and hard limits and then turns into the given program, so the signal
  // sent by terminate reaches the service itself. launch is not used because it starts the program
  // directly.
  process = std::make_unique<E2eProcess>(
      "/usr/bin/prlimit", std::vector<std::string>{"--nofile=1024:8192", program().string()},
      std::map<std::string, std::string>{{"ALLUSERSPROFILE", (folder / "profile").string()},
                                         {"KESTRIN_ADMIN_PORT", std::to_string(free_port())},
                                         {"KESTRIN_LOG_LEVEL", "info"}},
      folder / "service.log");
  // The expected room is the raised limit less 64: 8192 - 64 = 8128. The soft limit of 1024 alone
  // could not hold the 2000 devices.
  ASSERT_TRUE(process->wait_for_output("Open files limit 8192: room for about 8128 devices")) << process->output();

  // The simulator holds a socket for each device, so it gets a soft limit of its own above 2000.
  // Its base and count match register_fleet, so each simulated IMEI has a row.
  E2eProcess fleet("/usr/bin/prlimit",
                   {"--nofile=4096:8192", (std::filesystem::path(KESTRIN_BIN_DIR) / "kestrin-devsim").string(),
                    "--port", std::to_string(port), "--count", std::to_string(kFleet), "--base-imei",
                    std::to_string(kBase), "--interval", "5", "-q"},
                   {}, folder / "devsim.out");
  SQLiteConnClass db(data() / "Kestrin.sqlite");
  EXPECT_TRUE(testing::wait_until(
      [&] { return as_int(db.fetchone("SELECT COUNT(*) FROM devices WHERE connection = 1")->at(0)) == kFleet; },
      std::chrono::seconds(120)))
      << fleet.output();
  EXPECT_EQ(process->output().find("Too many open files"), std::string::npos);
  fleet.terminate();
  EXPECT_EQ(process->terminate(), 0);
}

// Killed with the migrated database built and not yet in its place, the service leaves the earlier database as it
// was; the next start migrates it again and serves its devices.
TEST_F(ServiceProcessTest, AMigrationKilledMidwayIsDoneAgainAtTheNextStart) {
  std::filesystem::create_directories(data());
  const auto database = data() / "Kestrin.sqlite";
  // User 3 is stored before user 1 so that row order differs from id order; the checks by row_id
  // then show that migration keeps the order. User 1 is left as an addition not yet sent.
  testing::make_old_layout(database, {kImei},
                           {testing::test_user(3, "0501234567", Actions::OK, Status::DONE),
                            testing::test_user(1, "0507654321", Actions::ADD, Status::NEW)});
  const unsigned short port = free_port();
  write_config(std::to_string(port));

  launch({{"KESTRIN_TEST_KILL_IN_MIGRATION", "1"}});
  EXPECT_EQ(exit_status(*process), 128 + SIGKILL) << process->output();
  EXPECT_TRUE(std::filesystem::exists(database.string() + ".migrating"));
  {
    // The inner scope ends this connection to the old database before the next launch migrates the
    // file.
    SQLiteConnClass old(database);
    EXPECT_EQ(old.fetchall("SELECT user_id FROM users_" + std::string(kImei) + " ORDER BY row_id"),
              (std::vector<DbRow>{{std::int64_t{3}}, {std::int64_t{1}}}));
    EXPECT_FALSE(old.fetchone("SELECT 1 FROM sqlite_master WHERE name = 'device_users'"));
  }

  launch();
  ASSERT_TRUE(process->wait_for_output("Users of 1 devices moved into one table: 2 users")) << process->output();
  ASSERT_TRUE(process->wait_for_output("Serving on 127.0.0.1:" + std::to_string(port))) << process->output();
  testing::FakeDevice device(port, kImei);
  device.life_pulse();
  // A pulse with nothing pending is answered with the single byte 0x00, as in the first test; user
  // 1 is still waiting to be added here.
  EXPECT_NE(device.receive(), Bytes{0x00}) << "the pending addition goes out";
  EXPECT_EQ(process->terminate(), 0);
  SQLiteConnClass db(database);
  EXPECT_EQ(db.fetchall("SELECT user_id FROM device_users WHERE imei = ? ORDER BY row_id", {std::string(kImei)}),
            (std::vector<DbRow>{{std::int64_t{3}}, {std::int64_t{1}}}));
  EXPECT_FALSE(std::filesystem::exists(database.string() + ".migrating"));
}

TEST_F(ServiceProcessTest, TakenPortEndsWithStatus255) {
  const unsigned short port = free_port();
  write_config(std::to_string(port));
  asio::io_context io;
  // The acceptor binds and listens as it is constructed and lives to the end of the test, so the
  // port is taken before the service starts and stays so.
  asio::ip::tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), port});
  launch();
  EXPECT_EQ(exit_status(*process), 255);
  EXPECT_NE(process->output().find("CRITICAL"), std::string::npos) << process->output();
}

TEST_F(ServiceProcessTest, UnreadableServiceConfStopsBeforeTheDatabase) {
  // A directory under the configuration's name cannot be read as a file by any user, whereas
  // removed permissions would not stop root.
  std::filesystem::create_directory(folder / "bin" / "Service.conf");
  launch();
  EXPECT_EQ(exit_status(*process), 1);
  EXPECT_NE(process->output().find("CRITICAL"), std::string::npos) << process->output();
  EXPECT_FALSE(std::filesystem::exists(data() / "Kestrin.sqlite"));
}

TEST_F(ServiceProcessTest, ServiceCommandLineInstallsAndRemovesUnits) {
  const auto service = folder / "bin" / "KestrinServer";
  std::filesystem::copy_file(std::filesystem::path(KESTRIN_BIN_DIR) / "KestrinServer", service);
  const auto units = folder / "units";
  std::filesystem::create_directories(units);
  const std::map<std::string, std::string> env{{"ALLUSERSPROFILE", (folder / "profile").string()},
                                               {"KESTRIN_SYSTEMD_DIR", units.string()}};
  const auto run = [&](const std::vector<std::string>& args) {
    E2eProcess command(service, args, env, folder / "command.log");
    return exit_status(command);
  };
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };

  ASSERT_EQ(run({"install", "--startup", "delayed"}), 0);
  const std::string unit = read(units / "KestrinService.service");
  for (const std::string line : {"# That's a great winservice! :)\n", "Description=Kestrin Service\n",
                                 "Environment=ALLUSERSPROFILE=/var/lib\n", "Restart=on-failure\n",
                                 "LimitNOFILE=65536\n",
                                 "WantedBy=multi-user.target\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  // The unit must name the copied program by its full path; the quotes keep a path with spaces as
  // one word for systemd.
  EXPECT_NE(unit.find("ExecStart=\"" + service.string() + "\"\n"), std::string::npos) << unit;
  EXPECT_NE(read(units / "KestrinService.timer").find("OnBootSec=2min\n"), std::string::npos);

  // A plain install over the delayed one must also take away the timer that the earlier install
  // left, or the delayed start would remain.
  ASSERT_EQ(run({"install"}), 0);
  EXPECT_FALSE(std::filesystem::exists(units / "KestrinService.timer"));
  ASSERT_EQ(run({"remove"}), 0);
  EXPECT_FALSE(std::filesystem::exists(units / "KestrinService.service"));

  EXPECT_EQ(run({"bogus"}), 2);
  EXPECT_EQ(run({"install", "--startup", "later"}), 2);
  EXPECT_NE(read(folder / "command.log").find("Usage: KestrinServer"), std::string::npos);
}

// --help needs no data folder: it prints the usage on standard output and succeeds, with ALLUSERSPROFILE empty.
TEST_F(ServiceProcessTest, HelpPrintsTheUsageWithoutDataFolders) {
  for (const char* program : {"KestrinServer", "KestrinServer-console"}) {
    for (const std::string option : {"--help", "-h"}) {
      const auto finished = run_to_end(std::filesystem::path(KESTRIN_BIN_DIR) / program, {option},
                                       {{"ALLUSERSPROFILE", ""}}, folder);
      EXPECT_EQ(finished.status, 0) << program << " " << option << finished.err;
      // Searching backwards from position 0 can match only at the very start, so this checks that
      // the output begins with the usage.
      EXPECT_EQ(finished.out.rfind("Usage: KestrinServer", 0), 0u) << program << " " << option << finished.out;
    }
  }
}

}  // namespace
}  // namespace kestrin::e2e
