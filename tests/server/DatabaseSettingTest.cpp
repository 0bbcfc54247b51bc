// The database setting: the environment before Service.conf before the SQLite file, and connection strings that
// libpq would refuse or that carry a password turned away before anything connects.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "server/db/DatabaseSetting.hpp"

namespace kestrin::testing {
namespace {

class DatabaseSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("kestrin-setting-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder);
    unsetenv("KESTRIN_DATABASE");
  }
  void TearDown() override {
    unsetenv("KESTRIN_DATABASE");
    std::filesystem::remove_all(folder);
  }
  void write_config(const std::string& text) const { std::ofstream(config(), std::ios::binary) << text; }
  std::filesystem::path config() const { return folder / "Service.conf"; }
  std::filesystem::path file() const { return folder / "Kestrin.sqlite"; }
  DatabaseSetting setting() const { return database_setting(config(), file()); }

  std::filesystem::path folder;
};

TEST_F(DatabaseSettingTest, WhereTheSettingComesFrom) {
  struct Case {
    const char* what;
    std::optional<std::string> config;
    const char* environment;
    std::string connection;  // empty: the SQLite file
  };
  const std::string fleet = "dbname=fleet host=/run/postgresql";
  const std::string base = R"({"host": "0.0.0.0", "port": "12345", "gui_port": "6000")";
  const Case cases[] = {
      {"no configuration file", std::nullopt, nullptr, ""},
      {"a file without the key", base + "}", nullptr, ""},
      {"the key in the file", base + R"(, "database": ")" + fleet + R"("})", nullptr, fleet},
      {"the key in capitals", base + R"(, "DATABASE": ")" + fleet + R"("})", nullptr, fleet},
      {"an empty key", base + R"(, "database": ""})", nullptr, ""},
      {"a key that is not text", base + R"(, "database": 5})", nullptr, ""},
      {"a broken file", "{not json", nullptr, ""},
      {"the environment wins", base + R"(, "database": "dbname=other"})", "dbname=fleet host=/run/postgresql", fleet},
      {"an empty environment falls back", base + R"(, "database": ")" + fleet + R"("})", "", fleet},
      {"a URI", std::nullopt, "postgresql://kestrin@db.example/fleet", "postgresql://kestrin@db.example/fleet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(config());
    if (c.config) write_config(*c.config);
    if (c.environment) setenv("KESTRIN_DATABASE", c.environment, 1);
    else unsetenv("KESTRIN_DATABASE");
    const DatabaseSetting read = setting();
    EXPECT_EQ(read.connection, c.connection);
    EXPECT_EQ(read.is_postgresql(), !c.connection.empty());
    EXPECT_EQ(read.file, file());
  }
}

TEST_F(DatabaseSettingTest, ReadingNeitherCreatesNorRepairsTheFile) {
  EXPECT_FALSE(setting().is_postgresql());
  EXPECT_FALSE(std::filesystem::exists(config()));
  write_config("{not json");
  EXPECT_FALSE(setting().is_postgresql());
  std::ifstream in(config());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json");
}

TEST_F(DatabaseSettingTest, AConnectionStringThatCarriesAPasswordOrDoesNotParseIsRefused) {
  struct Case {
    const char* connection;
    const char* reason;
  };
  const Case cases[] = {
      {"dbname=fleet password=secret", "holds a password"},
      {"postgresql://kestrin:secret@db.example/fleet", "holds a password"},
      {"dbname=fleet nonsense=1", "not valid"},
      {"dbname='fleet", "not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection);
    setenv("KESTRIN_DATABASE", c.connection, 1);
    try {
      setting();
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << "the message repeats the secret";
    }
  }
}

TEST_F(DatabaseSettingTest, TheDescriptionNamesTheDatabaseHostAndUser) {
  EXPECT_EQ(setting().describe(), file().string());
  setenv("KESTRIN_DATABASE", "host=/run/postgresql dbname=fleet user=kestrin", 1);
  EXPECT_EQ(setting().describe(), "PostgreSQL database 'fleet' on /run/postgresql as kestrin");
  setenv("KESTRIN_DATABASE", "dbname=fleet", 1);
  EXPECT_EQ(setting().describe(), "PostgreSQL database 'fleet' on the default socket");
}

}  // namespace
}  // namespace kestrin::testing
