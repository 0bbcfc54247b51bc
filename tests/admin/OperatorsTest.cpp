// Operator accounts: who logs in with which key, the account changes an administrator makes, and a database made
// before accounts existed.
#include "AdminFixture.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/Errors.hpp"
#include "server/admin/Audit.hpp"
#include "support/LogCapture.hpp"

namespace kestrin::testing {
namespace {

// Exercises operator accounts along two paths that meet in one database. Account changes go
// through the fixture's ask, and a login is then proved by a whoami request to a listener on the
// same database, made with a key derived for that account. A change therefore counts when it
// decides which keys the listener accepts, not only when the answer reports it. Other tests read
// the tables directly to pin how roles and keys are stored, or compare the account list before and
// after a refusal.
constexpr const char* kSame = "the same password";

class Operators : public AdminFixture {
 protected:
  // The request carries no name, so the operator in the answer can come only from the key that
  // opened the channel. A refused key surfaces as ipc::AuthenticationFailed, which the tests
  // expect by type; an answer without "operator" would throw a different exception and fail them.
  json whoami(unsigned short port, const Bytes& login_key) {
    return ipc::request(port, login_key, {{"path", "whoami"}}).at("operator");
  }
  json operators() { return ask({{"path", "operators"}}).at("operators"); }
  // Takes data by value so that the path can be added to the caller's fields: change("olena",
  // "disable") sends just the path "operators/olena/disable". The answer holds the outcome in
  // info_msg and the account list in operators.
  json change(const std::string& name, const std::string& action, json data = json::object()) {
    data["path"] = "operators/" + name + "/" + action;
    return ask(data);
  }
};

TEST_F(Operators, AdminLogsInWithTodaysKeyAndIsTheAdministrator) {
  RunningListener listener(key, *db, state);
  // The administrator's key is made from the password alone, with no name in it, unlike the keys
  // the other accounts use.
  EXPECT_EQ(whoami(listener.port(), hash_password_ipc(kPassword)),
            json({{"name", "admin"}, {"role", "administrator"}}));
}

TEST_F(Operators, TwoAccountsWithTheSamePasswordEachLogInAsThemselves) {
  add_account("olena", admin::Role::dispatcher, kSame);
  add_account("petro", admin::Role::viewer, kSame);
  RunningListener listener(key, *db, state);
  // Both passwords are equal, so the two logins can be told apart only because the name takes part
  // in the key.
  EXPECT_EQ(whoami(listener.port(), key_of("olena", kSame)), json({{"name", "olena"}, {"role", "dispatcher"}}));
  EXPECT_EQ(whoami(listener.port(), key_of("petro", kSame)), json({{"name", "petro"}, {"role", "viewer"}}));
}

TEST_F(Operators, AWrongNameWithTheRightPasswordIsRefused) {
  add_account("olena", admin::Role::dispatcher, kSame);
  RunningListener listener(key, *db, state);
  // A longer name, a different case, an existing account with another password, and a name with no
  // account here.
  for (const char* name : {"olena2", "Olena", "admin", "petro"}) {
    EXPECT_THROW(whoami(listener.port(), key_of(name, kSame)), ipc::AuthenticationFailed) << name;
  }
  // The reverse case: the right name with a password that belongs to admin.
  EXPECT_THROW(whoami(listener.port(), key_of("olena", kPassword)), ipc::AuthenticationFailed);
}

TEST_F(Operators, ADisabledOrDeletedAccountCannotLogIn) {
  add_account("olena", admin::Role::dispatcher, kSame);
  // One listener runs through all the changes below, so an account's state has to be looked up at
  // login; a list read once at the start would still let olena in after the disable.
  RunningListener listener(key, *db, state);
  EXPECT_EQ(change("olena", "disable").at("info_msg"), "Оператора вимкнено");
  EXPECT_THROW(whoami(listener.port(), key_of("olena", kSame)), ipc::AuthenticationFailed);
  EXPECT_EQ(change("olena", "enable").at("info_msg"), "Оператора увімкнено");
  // Enabling needs no new password: the key stored before the disable works again.
  EXPECT_EQ(whoami(listener.port(), key_of("olena", kSame)).at("name"), "olena");
  EXPECT_EQ(change("olena", "delete").at("info_msg"), "Оператора видалено");
  EXPECT_THROW(whoami(listener.port(), key_of("olena", kSame)), ipc::AuthenticationFailed);
}

TEST_F(Operators, AnAddedAccountLogsInAtOnceWithTheKeyItsClientDerives) {
  // Started before the account exists, so the login at the end proves that a new account needs no
  // restart.
  RunningListener listener(key, *db, state);
  const json answer = change("Олена_К.", "create", {{"role", "dispatcher"}, {"password", kSame}});
  EXPECT_EQ(answer.at("info_msg"), "Оператора додано");
  // Each row is name, role and the disabled flag, here 0 for both accounts.
  EXPECT_EQ(answer.at("operators"), json::parse(R"([["admin", "administrator", 0], ["Олена_К.", "dispatcher", 0]])"));
  EXPECT_EQ(whoami(listener.port(), account_channel_key("Олена_К.", kSame)).at("name"), "Олена_К.");
}

TEST_F(Operators, ChangesAreStoredInTheUsersAndPermissionsTables) {
  change("olena", "create", {{"role", "dispatcher"}, {"password", kSame}});
  change("petro", "create", {{"role", "viewer"}, {"password", kSame}});
  change("boss", "create", {{"role", "administrator"}, {"password", kSame}});
  // Read straight from the table, since the operators answer shows neither the key nor the
  // permission rows.
  const auto row = db->fetchone("SELECT password, is_superuser, disabled FROM users WHERE user_name = 'olena'");
  EXPECT_EQ(std::get<Bytes>(row->at(0)), key_of("olena", kSame)) << "the channel key, never the password";
  EXPECT_EQ(as_int(row->at(1)), 0);
  const auto permissions = [this](const char* name) {
    std::vector<std::string> names;
    for (const DbRow& r : db->fetchall("SELECT perm_name FROM permissions JOIN users ON users.row_id = user_id "
                                       "WHERE user_name = ? ORDER BY perm_name", {std::string(name)})) {
      names.push_back(as_text(r[0]));
    }
    return names;
  };
  // A role is kept as permission rows: a dispatcher has operate and read, a viewer only read. An
  // administrator has no rows and is marked by is_superuser instead.
  EXPECT_EQ(permissions("olena"), (std::vector<std::string>{"operate", "read"}));
  EXPECT_EQ(permissions("petro"), (std::vector<std::string>{"read"}));
  EXPECT_TRUE(permissions("boss").empty());
  EXPECT_EQ(as_int(db->fetchone("SELECT is_superuser FROM users WHERE user_name = 'boss'")->at(0)), 1);
  // Lowering the role has to remove the operate row; adding the new role's rows alone would leave
  // olena with both.
  change("olena", "role", {{"role", "viewer"}});
  EXPECT_EQ(permissions("olena"), (std::vector<std::string>{"read"}));
  change("olena", "delete");
  // Looks for permission rows whose user is gone, which a delete that touched only users would
  // leave behind.
  EXPECT_TRUE(db->fetchall("SELECT 1 FROM permissions WHERE user_id NOT IN (SELECT row_id FROM users)").empty());
}

TEST_F(Operators, APasswordIsNeverLogged) {
  // Must exist before the changes, so that the lines they log are captured.
  LogCapture log;
  // Both passwords contain the same word, so a single search per line finds either of them.
  change("olena", "create", {{"role", "dispatcher"}, {"password", "секретне гасло"}});
  change("olena", "password", {{"password", "інше секретне"}});
  for (const LoggedLine& line : log.lines()) {
    EXPECT_EQ(line.text.find("секретне"), std::string::npos) << line.text;
  }
}

// One refused request. The path is given in full, because some cases need a malformed one, such as
// the empty name in "operators//create"; message is the exact info_msg expected.
struct RefusedChange {
  const char* name;
  std::string path;
  json data;
  const char* message;
};

TEST_F(Operators, ChangesThatAreRefusedChangeNothing) {
  add_account("olena", admin::Role::dispatcher, kSame);
  // One letter over the limit of 32.
  const std::string long_name(33, 'a');
  // The password "гасло12" has 7 characters but takes 12 bytes in UTF-8, so a check that counted
  // bytes would wrongly accept it against the minimum of 8.
  const RefusedChange cases[] = {
      {"empty name", "operators//create", {{"role", "viewer"}, {"password", kSame}},
       "Ім'я оператора: від 1 до 32 літер, цифр, '.', '_' або '-'"},
      {"33 letters", "operators/" + long_name + "/create", {{"role", "viewer"}, {"password", kSame}},
       "Ім'я оператора: від 1 до 32 літер, цифр, '.', '_' або '-'"},
      {"space in name", "operators/a b/create", {{"role", "viewer"}, {"password", kSame}},
       "Ім'я оператора: від 1 до 32 літер, цифр, '.', '_' або '-'"},
      {"apostrophe in name", "operators/o'neil/create", {{"role", "viewer"}, {"password", kSame}},
       "Ім'я оператора: від 1 до 32 літер, цифр, '.', '_' або '-'"},
      {"unknown role", "operators/nick/create", {{"role", "root"}, {"password", kSame}},
       "Роль оператора: administrator, dispatcher або viewer"},
      {"no password", "operators/nick/create", {{"role", "viewer"}}, "Пароль має містити щонайменше 8 символів"},
      {"7 characters", "operators/nick/create", {{"role", "viewer"}, {"password", "гасло12"}},
       "Пароль має містити щонайменше 8 символів"},
      {"name taken", "operators/olena/create", {{"role", "viewer"}, {"password", kSame}},
       "Оператор з таким ім'ям вже існує"},
      {"role of nobody", "operators/nick/role", {{"role", "viewer"}}, "Оператора з таким ім'ям немає"},
      {"short new password", "operators/olena/password", {{"password", "short"}},
       "Пароль має містити щонайменше 8 символів"},
      {"the only administrator disabled", "operators/admin/disable", json::object(),
       "Останній адміністратор має залишитися увімкненим адміністратором"},
      {"admin demoted", "operators/admin/role", {{"role", "dispatcher"}},
       "Обліковий запис admin не можна видалити чи змінити його роль"},
      {"admin deleted", "operators/admin/delete", json::object(),
       "Обліковий запис admin не можна видалити чи змінити його роль"},
  };
  const json before = operators();
  // The account list does not show keys, so they are saved separately to catch a password changed
  // by a refused request. Ordering by row_id makes the two reads comparable.
  const auto keys = db->fetchall("SELECT password FROM users ORDER BY row_id");
  for (const RefusedChange& c : cases) {
    json request = c.data;
    request["path"] = c.path;
    const json answer = ask(request);
    // The empty default turns a missing info_msg into a failed comparison labelled with the case,
    // instead of an exception that ends the loop.
    EXPECT_EQ(answer.value("info_msg", ""), c.message) << c.name;
    EXPECT_EQ(answer.at("operators"), before) << c.name;
  }
  EXPECT_EQ(db->fetchall("SELECT password FROM users ORDER BY row_id"), keys);
}

TEST_F(Operators, TheLastEnabledAdministratorStaysOne) {
  add_account("boss", admin::Role::administrator, kSame);
  // From here admin is disabled and boss is the only enabled administrator, so disabling, demoting
  // and deleting boss must all be refused: a disabled administrator does not count.
  EXPECT_EQ(change("admin", "disable").at("info_msg"), "Оператора вимкнено") << "another administrator is enabled";
  EXPECT_EQ(change("boss", "disable").at("info_msg"),
            "Останній адміністратор має залишитися увімкненим адміністратором");
  EXPECT_EQ(change("boss", "role", {{"role", "viewer"}}).at("info_msg"),
            "Останній адміністратор має залишитися увімкненим адміністратором");
  EXPECT_EQ(change("boss", "delete").at("info_msg"),
            "Останній адміністратор має залишитися увімкненим адміністратором");
  // Has to come before the demotion of boss, which is allowed only once another administrator is
  // enabled.
  EXPECT_EQ(change("admin", "enable").at("info_msg"), "Оператора увімкнено");
  EXPECT_EQ(change("boss", "role", {{"role", "viewer"}}).at("info_msg"), "Роль оператора змінено");
  EXPECT_EQ(operators(), json::parse(R"([["admin", "administrator", 0], ["boss", "viewer", 0]])"));
}

TEST_F(Operators, AnOperatorChangesHerOwnPassword) {
  add_account("olena", admin::Role::dispatcher, kSame);
  // Passed to ask as the sender. The request names no account, so the password that changes is
  // chosen by who sends it.
  const admin::Account olena{"olena", admin::Role::dispatcher};
  const auto change_own = [&](const char* current, const char* next) {
    return ask({{"path", "change_password"}, {"password", current}, {"new_password", next}}, olena).at("message");
  };
  EXPECT_EQ(change_own("wrong password", "a new password"), "Неправильний пароль");
  // The current password is right this time, so the refusal comes from the length of the new one.
  EXPECT_EQ(change_own(kSame, "short"), "Пароль має містити щонайменше 8 символів");
  EXPECT_EQ(change_own(kSame, "a new password"), "Пароль змінено");
  EXPECT_EQ(admin::stored_key(*db, "olena"), key_of("olena", "a new password"));
  EXPECT_EQ(admin::stored_key(*db, "admin"), key) << "only the sender's password changes";
  RunningListener listener(key, *db, state);
  EXPECT_EQ(whoami(listener.port(), key_of("olena", "a new password")).at("name"), "olena");
  EXPECT_THROW(whoami(listener.port(), key_of("olena", kSame)), ipc::AuthenticationFailed);
}

// A database made before accounts and the record existed: only the "admin" row, no audit table.
TEST_F(Operators, ADatabaseWithOnlyAdminWorksUnchanged) {
  db->execute("DROP TABLE operator_audit");
  // Closes the connection before the same file is opened again, so that the new one starts from
  // the database without the audit table.
  db.reset();
  db = open_db(database.setting());
  // The listener's key is read from the reopened database, not taken from the fixture.
  RunningListener listener(admin::channel_key_at_start(*db), *db, state);
  const Bytes admin_key = hash_password_ipc(kPassword);
  EXPECT_EQ(whoami(listener.port(), admin_key), json({{"name", "admin"}, {"role", "administrator"}}));
  EXPECT_TRUE(ipc::request(listener.port(), admin_key, {{"path", "devices"}}).contains("deviceList"));
  // Gives the audit something to list. The request below can answer only if the dropped table has
  // been made again; column 2 of its row names the operator.
  register_device("350000000000042");
  EXPECT_EQ(ipc::request(listener.port(), admin_key, {{"path", "audit"}}).at("audit").at(0).at(2), "admin");
  EXPECT_EQ(operators(), json::parse(R"([["admin", "administrator", 0]])"));
}

}  // namespace
}  // namespace kestrin::testing
