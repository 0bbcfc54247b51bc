// Reads a statement's text as PostgreSQL's lexer does, as far as parameters and the tables a statement writes
// need: quoted strings (standard, E'' and dollar-quoted), quoted identifiers and comments are passed over whole.
#include "server/db/PgStatementText.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace kestrin {
namespace {

struct LexedToken {
  std::string word;  // in lower case; empty for punctuation
  char mark = 0;     // the punctuation character, when not a word
  bool quoted = false;
};

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::string folded(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

class StatementLexer {
 public:
  explicit StatementLexer(std::string_view sql) : sql_(sql) {}

  PgStatementText run() {
    while (at_ < sql_.size()) step();
    PgStatementText result;
    result.text = std::move(out_);
    result.parameters = parameters_;
    note_written(result);
    return result;
  }

 private:
  void step() {
    const char c = sql_[at_];
    if (c == '\'') return copy_string(escapes_follow());
    if (c == '"') return quoted_identifier();
    if (c == '-' && next_is('-')) return copy_until("\n", 2);
    if (c == '/' && next_is('*')) return block_comment();
    if (c == '$' && dollar_tag() > 0) return dollar_string();
    if (c == '?') return parameter();
    if (word_char(c)) return word();
    if (!std::isspace(static_cast<unsigned char>(c))) tokens_.push_back({{}, c, false});
    out_ += c;
    ++at_;
  }

  // `?NNN` is parameter NNN; a bare `?` is one past the largest number so far, as SQLite numbers them.
  void parameter() {
    std::size_t end = ++at_;
    while (end < sql_.size() && std::isdigit(static_cast<unsigned char>(sql_[end]))) ++end;
    const int number = end > at_ ? std::stoi(std::string(sql_.substr(at_, end - at_))) : parameters_ + 1;
    parameters_ = std::max(parameters_, number);
    out_ += '$' + std::to_string(number);
    at_ = end;
  }

  bool next_is(char c) const { return at_ + 1 < sql_.size() && sql_[at_ + 1] == c; }

  // An E'' string: the E stands alone just before the quote.
  bool escapes_follow() const {
    return at_ > 0 && (sql_[at_ - 1] == 'e' || sql_[at_ - 1] == 'E') && (at_ < 2 || !word_char(sql_[at_ - 2]));
  }

  void copy_string(bool escapes) {
    std::size_t end = at_ + 1;
    while (end < sql_.size()) {
      if (escapes && sql_[end] == '\\') end += 2;
      else if (sql_[end] == '\'' && end + 1 < sql_.size() && sql_[end + 1] == '\'') end += 2;
      else if (sql_[end] == '\'') break;
      else ++end;
    }
    copy_to(end + 1);
  }

  void quoted_identifier() {
    std::string name;
    std::size_t end = at_ + 1;
    for (; end < sql_.size(); ++end) {
      if (sql_[end] != '"') name += sql_[end];
      else if (end + 1 < sql_.size() && sql_[end + 1] == '"') name += sql_[++end];
      else break;
    }
    tokens_.push_back({folded(name), 0, true});
    copy_to(end + 1);
  }

  void copy_until(std::string_view stop, std::size_t skip) {
    const auto found = sql_.find(stop, at_ + skip);
    copy_to(found == std::string_view::npos ? sql_.size() : found + stop.size());
  }

  // Block comments nest.
  void block_comment() {
    std::size_t end = at_ + 2;
    for (int depth = 1; depth > 0 && end < sql_.size();) {
      if (sql_.substr(end, 2) == "/*") ++depth, end += 2;
      else if (sql_.substr(end, 2) == "*/") --depth, end += 2;
      else ++end;
    }
    copy_to(end);
  }

  // The length of a dollar-quote opening tag ($$ or $tag$) here, or 0 ($1, or a `$` inside a word).
  std::size_t dollar_tag() const {
    if (at_ > 0 && word_char(sql_[at_ - 1])) return 0;
    std::size_t end = at_ + 1;
    if (end < sql_.size() && std::isdigit(static_cast<unsigned char>(sql_[end]))) return 0;
    while (end < sql_.size() && word_char(sql_[end]) && sql_[end] != '$') ++end;
    return end < sql_.size() && sql_[end] == '$' ? end + 1 - at_ : 0;
  }

  void dollar_string() {
    const std::string_view tag = sql_.substr(at_, dollar_tag());
    copy_until(tag, tag.size());
  }

  void word() {
    std::size_t end = at_;
    while (end < sql_.size() && word_char(sql_[end])) ++end;
    tokens_.push_back({folded(sql_.substr(at_, end - at_)), 0, false});
    copy_to(end);
  }

  void copy_to(std::size_t end) {
    end = std::min(end, sql_.size());
    out_.append(sql_.substr(at_, end - at_));
    at_ = end;
  }

  bool keyword(std::size_t i, std::string_view word) const {
    return i < tokens_.size() && !tokens_[i].quoted && tokens_[i].word == word;
  }

  // Skips the keywords of `optional` that follow in that order, as one group (IF NOT EXISTS): all or none.
  std::size_t skip(std::size_t i, std::initializer_list<std::string_view> optional) const {
    std::size_t j = i;
    for (auto word : optional)
      if (!keyword(j++, word)) return i;
    return j;
  }

  // The table named at `i` (schema.table gives table); moves `i` past the name.
  void take_name(std::size_t& i, PgStatementText& result) const {
    if (i >= tokens_.size() || tokens_[i].word.empty()) return;
    while (i + 2 < tokens_.size() && tokens_[i + 1].mark == '.' && !tokens_[i + 2].word.empty()) i += 2;
    if (std::find(result.written.begin(), result.written.end(), tokens_[i].word) == result.written.end())
      result.written.push_back(tokens_[i].word);
    ++i;
  }

  void note_written(PgStatementText& result) const {
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      if (keyword(i, "insert") && keyword(i + 1, "into")) {
        std::size_t at = i + 2;
        take_name(at, result);
      } else if (keyword(i, "update") && !(i > 0 && (keyword(i - 1, "do") || keyword(i - 1, "for") ||
                                                       keyword(i - 1, "key")))) {
        std::size_t at = skip(i + 1, {"only"});
        take_name(at, result);
      } else if (keyword(i, "delete") && keyword(i + 1, "from")) {
        std::size_t at = skip(i + 2, {"only"});
        take_name(at, result);
      } else if (keyword(i, "create")) {
        note_created(i + 1, result);
      } else if ((keyword(i, "drop") || keyword(i, "alter")) && keyword(i + 1, "table")) {
        note_dropped_or_altered(i + 2, keyword(i, "drop"), result);
      }
    }
  }

  void note_created(std::size_t at, PgStatementText& result) const {
    for (auto word : {"global", "local", "temp", "temporary", "unlogged"}) at = skip(at, {word});
    if (!keyword(at, "table")) return;
    at = skip(at + 1, {"if", "not", "exists"});
    result.defines = true;
    take_name(at, result);
  }

  // DROP TABLE names one table or several, separated by commas.
  void note_dropped_or_altered(std::size_t at, bool drop, PgStatementText& result) const {
    at = skip(skip(at, {"if", "exists"}), {"only"});
    result.defines = true;
    take_name(at, result);
    while (drop && at < tokens_.size() && tokens_[at].mark == ',') take_name(++at, result);
  }

  std::string_view sql_;
  std::size_t at_ = 0;
  std::string out_;
  int parameters_ = 0;
  std::vector<LexedToken> tokens_;
};

}  // namespace

PgStatementText pg_statement_text(std::string_view sql) { return StatementLexer(sql).run(); }

}  // namespace kestrin
