// Encodes parameters for libpq and decodes result columns by their type OIDs.
#include "server/db/PgValues.hpp"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace kestrin {
namespace {

// Type OIDs of PostgreSQL's catalogue (pg_type.dat), fixed across versions.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

template <typename Number>
std::string number_text(Number value) {
  // The longest int64 takes 20 characters and the longest shortest-form double 24, so 32 hold
  // either. to_chars ignores the locale and writes a double so that it reads back to the same
  // value.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

template <typename Number>
bool parse_number(const char* text, int length, Number& value) {
  const auto [end, error] = std::from_chars(text, text + length, value);
  // The whole text must be used up: "12.5" read as an integer stops at the point and gives false.
  // `value` means something only when this returns true.
  return error == std::errc() && end == text + length;
}

// A real, or the text itself when it is none (numeric's NaN is spelt so).
DbValue real_value(const char* text, int length) {
  double real = 0;
  if (parse_number(text, length, real)) return real;
  return std::string(text, static_cast<std::size_t>(length));
}

DbValue integer_or_real(const char* text, int length) {
  std::int64_t integer = 0;
  // "42" gives the integer 42 and "42.5" a real. A whole number beyond 64 bits also fails here and
  // becomes a real, with the rounding that brings.
  if (parse_number(text, length, integer)) return integer;
  return real_value(text, length);
}

DbValue bytea_value(const char* text) {
  std::size_t size = 0;
  unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
  if (bytes == nullptr) throw DatabaseError("unreadable bytea value");
  // The bytes are copied because libpq allocated the buffer and it has to go back through
  // PQfreemem.
  Bytes value(bytes, bytes + size);
  PQfreemem(bytes);
  return value;
}

DbValue pg_column_value(const PGresult* result, int row, int column) {
  // Asked first, because PQgetvalue returns an empty string for NULL, which would look the same as
  // an empty text.
  if (PQgetisnull(result, row, column)) return std::monostate{};
  const char* text = PQgetvalue(result, row, column);
  const int length = PQgetlength(result, row, column);
  switch (PQftype(result, column)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kNumeric:
      return integer_or_real(text, length);
    case kFloat4:
    case kFloat8:
      return real_value(text, length);
    case kBool:
      return std::int64_t{text[0] == 't' ? 1 : 0};
    case kBytea:
      return bytea_value(text);
    default:
      return std::string(text, static_cast<std::size_t>(length));
  }
}

// PostgreSQL's text holds no NUL; libpq would cut the value there without a word.
const std::string& text_without_nul(const std::string& text) {
  if (text.find('\0') != std::string::npos)
    throw DatabaseError("a text value holds a NUL character, which PostgreSQL cannot store as text");
  return text;
}

}  // namespace

PgParams::PgParams(const DbParams& params) {
  // values_ keeps pointers into these strings, and a short string holds its characters inside
  // itself. Without this reserve a growing vector would move the strings and leave earlier
  // pointers dangling. One entry is added per parameter, so the reserved size is never exceeded.
  texts_.reserve(params.size());
  for (const auto& param : params) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // NULL still adds an empty entry, so the five vectors stay in step and texts_.back()
          // belongs to the current parameter.
          if constexpr (std::is_same_v<T, std::monostate>) texts_.emplace_back();
          else if constexpr (std::is_same_v<T, std::string>) texts_.push_back(text_without_nul(v));
          else if constexpr (std::is_same_v<T, Bytes>) texts_.emplace_back(v.begin(), v.end());
          else texts_.push_back(number_text(v));
          const bool binary = std::is_same_v<T, Bytes>;
          types_.push_back(binary ? kBytea : 0);
          formats_.push_back(binary ? 1 : 0);
          lengths_.push_back(static_cast<int>(texts_.back().size()));
          // A null pointer is how libpq is told of NULL; an empty text keeps a real pointer with
          // length 0.
          values_.push_back(std::is_same_v<T, std::monostate> ? nullptr : texts_.back().c_str());
        },
        param);
  }
}

DbRow pg_row(const PGresult* result, int row) {
  DbRow values;
  const int columns = PQnfields(result);
  values.reserve(static_cast<std::size_t>(columns));
  for (int column = 0; column < columns; ++column) values.push_back(pg_column_value(result, row, column));
  return values;
}

}  // namespace kestrin
