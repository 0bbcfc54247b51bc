// The check of a users file before an import.
#include "console/users/UsersFileCheck.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "common/Csv.hpp"
#include "common/UsersFile.hpp"
#include "console/users/UserFieldRules.hpp"

namespace kestrin::console {
namespace {

constexpr std::size_t kUserFields = 15;

// Where each row that is not blank begins, with its line number.
struct RowStart {
  std::size_t offset;
  int line;
};

std::vector<RowStart> rowStarts(std::string_view text) {
  std::vector<std::uint64_t> offsets;
  csv::RowStarts finder;
  finder.feed(text, offsets);
  finder.finish(offsets);
  std::vector<RowStart> starts;
  int line = 1;
  std::size_t counted = 0;
  for (const std::uint64_t offset : offsets) {
    line += static_cast<int>(std::count(text.begin() + counted, text.begin() + offset, '\n'));
    counted = offset;
    starts.push_back({offset, line});
  }
  return starts;
}

// Why the codec did not read a row as a user.
QString unreadReason(std::string_view row) {
  const std::vector<csv::Row> fields = csv::parse(row);
  const std::size_t count = fields.empty() ? 0 : fields.front().size();
  if (count != kUserFields) return QStringLiteral("%1 полів замість %2").arg(count).arg(kUserFields);
  return QStringLiteral("числове поле не є цілим числом");
}

}  // namespace

CheckedUsers checkUsersFile(std::string_view text) {
  users_file::parse(text);  // a text that is not CSV is refused as a whole, as the codec refuses it
  CheckedUsers checked;
  std::map<std::int64_t, int> lineOfId;
  const std::vector<RowStart> starts = rowStarts(text);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1].offset : text.size();
    const std::string_view row = text.substr(starts[i].offset, end - starts[i].offset);
    const int line = starts[i].line;
    const users_file::ReadResult read = users_file::parse(row);
    if (read.users.empty()) {
      checked.skipped.append({line, unreadReason(row)});
      continue;
    }
    const Mapping& user = read.users.front();
    const UserRecord record = UserRecord::from_json(user);
    if (const std::optional<QString> refused = user_rules::refusal(record)) {
      checked.skipped.append({line, *refused});
      continue;
    }
    const auto [first, added] = lineOfId.emplace(record.user_id, line);
    if (!added) {
      checked.skipped.append({line, QStringLiteral("ID %1 вже є в рядку %2").arg(record.user_id).arg(first->second)});
      continue;
    }
    checked.users.push_back(user);
  }
  return checked;
}

}  // namespace kestrin::console
