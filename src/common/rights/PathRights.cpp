// The rights table: one row per request path. Adding a request is adding its row here.
#include "common/rights/PathRights.hpp"

#include <algorithm>

namespace kestrin::admin {
namespace {

// The first row that matches holds, so a fixed piece comes before a "*" in the same place.
constexpr PathRule kPathRules[] = {
    {"devices", Right::read, Effect::reads},
    {"changes", Right::read, Effect::reads},
    {"devices/import", Right::administer, Effect::changes},
    {"devices/links", Right::read, Effect::reads},
    {"devices/*", Right::read, Effect::reads},
    {"devices/*/create", Right::administer, Effect::changes},
    {"devices/*/rename", Right::administer, Effect::changes},
    {"devices/*/delete", Right::administer, Effect::changes},
    {"devices/*/free_slot", Right::operate, Effect::reads},
    {"devices/*/add_user", Right::operate, Effect::changes},
    {"devices/*/edit_user", Right::operate, Effect::changes},
    {"devices/*/update_user", Right::operate, Effect::changes},
    {"devices/*/delete_user", Right::operate, Effect::changes},
    {"devices/*/import_users", Right::operate, Effect::changes},
    {"devices/*/events", Right::read, Effect::reads},
    {"devices/*/delete_events", Right::operate, Effect::changes},
    {"devices/*/send_command", Right::operate, Effect::changes},
    {"devices/*/commands", Right::read, Effect::reads},
    {"devices/*/commands/*/cancel", Right::operate, Effect::changes},
    {"config", Right::administer, Effect::changes_with_data},
    {"change_password", Right::anyone, Effect::changes},
    {"whoami", Right::anyone, Effect::reads},
    {"operators", Right::administer, Effect::reads},
    {"operators/*/create", Right::administer, Effect::changes},
    {"operators/*/role", Right::administer, Effect::changes},
    {"operators/*/disable", Right::administer, Effect::changes},
    {"operators/*/enable", Right::administer, Effect::changes},
    {"operators/*/password", Right::administer, Effect::changes},
    {"operators/*/delete", Right::administer, Effect::changes},
    {"audit", Right::administer, Effect::reads},
    {"people/add", Right::operate, Effect::changes},
    {"people/*", Right::read, Effect::reads},
    {"people/*/delete", Right::operate, Effect::changes},
    {"people/*/replace", Right::operate, Effect::changes},
    {"holidays", Right::read, Effect::reads},
    {"holidays/set", Right::administer, Effect::changes},
    {"alerts", Right::read, Effect::reads},
    {"alerts/settings", Right::read, Effect::changes_with_data},
    {"alerts/*/ack", Right::operate, Effect::changes},
};

// Given for a path that no row matches: it asks for the administer right, and its effect makes
// records() return false, with or without data.
constexpr PathRule kUnlistedPath{"", Right::administer, Effect::reads};

// Folds only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, pass
// unchanged.
std::string lower(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return folded;
}

bool matches(std::string_view pattern, const std::vector<std::string>& pieces) {
  const std::vector<std::string> wanted = path_pieces(pattern);
  if (wanted.size() != pieces.size()) return false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (wanted[i] != "*" && wanted[i] != lower(pieces[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> path_pieces(std::string_view path) {
  // A query or fragment plays no part in the rights: "devices/5?x=1" is judged as "devices/5".
  // With neither mark, npos keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    // After the last slash, the count computed from npos is huge and substr cuts it to the end of
    // the path.
    pieces.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // One leading slash is dropped, so "/devices/5" and "devices/5" give the same two pieces, while
  // inner and trailing empty pieces stay. The loop adds at least one piece, so front() exists; an
  // empty path ends with no pieces and matches no row.
  if (pieces.front().empty()) pieces.erase(pieces.begin());
  return pieces;
}

const PathRule& rule_for(const std::vector<std::string>& pieces) {
  for (const PathRule& rule : kPathRules) {
    if (matches(rule.pattern, pieces)) return rule;
  }
  return kUnlistedPath;
}

Right needed_right(const PathRule& rule, bool with_data) {
  // "alerts/settings" needs read without data and the row's change_right with it. The table rows
  // spell out three values, leaving change_right to PathRule's default.
  return rule.effect == Effect::changes_with_data && with_data ? rule.change_right : rule.right;
}

bool records(const PathRule& rule, bool with_data) {
  return rule.effect == Effect::changes || (rule.effect == Effect::changes_with_data && with_data);
}

bool may_send(Role role, std::string_view path, bool with_data) {
  return role_allows(role, needed_right(rule_for(path_pieces(path)), with_data));
}

}  // namespace kestrin::admin
