// User options: one option a word pair, applied in order; --left follows --daily unless given.
#include "UserOptions.hpp"

#include <algorithm>
#include <cctype>

#include "Output.hpp"
#include "common/Common.hpp"

namespace kestrinctl {
namespace {

std::int64_t parse_type(const std::string& text) {
  // Counts up from 0 until a value is not a known type, so it relies on the types being numbered
  // without gaps. "temporary" and "1" both give 1. Names are compared in lower case, so
  // "Temporary" is refused.
  for (std::int64_t i = 0; kestrin::user_types::has_value(i); ++i) {
    if (text == type_name(i) || text == std::to_string(i)) return i;
  }
  throw UsageError("--type is normal, temporary or commercial, not '" + text + "'");
}

}  // namespace

std::string name_of(std::optional<std::string_view> (*name)(std::int64_t), const nlohmann::json& value) {
  // A number without a known name falls through to cell and is shown as it is, so a value added by
  // a newer service still appears in the table.
  if (value.is_number_integer()) {
    if (const auto known = name(value.get<std::int64_t>())) return std::string(*known);
  }
  return cell(value);
}

std::string type_name(const nlohmann::json& value) {
  std::string text = name_of(kestrin::user_types::name, value);
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for bytes outside ASCII.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

void apply_options(kestrin::UserRecord& user, Args& args, bool identity,
                   const std::function<bool(const std::string&)>& other) {
  // Needed because the final value of left_attempts cannot show whether --left was given.
  bool left_given = false;
  // Options are applied in the order typed, so a repeated one overrides the earlier. When identity
  // is false, --user-id and --phone fall through the chain to `other`. An empty `other` is tested
  // before it is called, since calling an empty std::function throws.
  while (const auto option = args.take_if_any()) {
    const std::string& o = *option;
    if (identity && o == "--user-id") user.user_id = parse_int(args.value_of(o), o);
    else if (identity && o == "--phone") user.phone = args.value_of(o);
    else if (o == "--type") user.user_type = parse_type(args.value_of(o));
    else if (o == "--daily") user.daily_attempts = parse_int(args.value_of(o), o);
    else if (o == "--left") user.left_attempts = parse_int(args.value_of(o), o), left_given = true;
    else if (o == "--whitelist") user.whitelist = parse_int(args.value_of(o), o);
    else if (o == "--note1") user.note_1 = args.value_of(o);
    else if (o == "--note2") user.note_2 = args.value_of(o);
    else if (o == "--from") user.temp_access_from = args.value_of(o);
    else if (o == "--to") user.temp_access_to = args.value_of(o);
    else if (o == "--days") user.working_days = args.value_of(o);
    else if (o == "--hours") user.working_hours = args.value_of(o);
    else if (!other || !other(o)) throw UsageError("unknown option '" + o + "'");
  }
  // Done after the loop so that the order of the options does not matter: "--daily 10" gives 10
  // left, and "--left 5 --daily 10" keeps 5. With neither, a new user gets the default of 30. An
  // edit skips this, so the stored count stays.
  if (identity && !left_given) user.left_attempts = user.daily_attempts;
}

kestrin::UserRecord new_user_defaults() {
  kestrin::UserRecord user;
  // left_attempts is not set here; apply_options fills it from daily_attempts once the options are
  // known.
  user.daily_attempts = 30;
  user.whitelist = 1;
  return user;
}

}  // namespace kestrinctl
