// Values between the service and libpq: parameters sent so that PostgreSQL infers their type from the statement,
// and result columns read back as the kinds the service's rows hold.
#pragma once
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "server/db/Database.hpp"

namespace kestrin {

// Parameters in libpq's form: NULL, integers, reals and texts as text of an unstated type (OID 0), so an integer
// binds against a TEXT column and a text against an INTEGER one; byte strings as binary bytea.
class PgParams {
 public:
  explicit PgParams(const DbParams& params);
  PgParams(const PgParams&) = delete;
  PgParams& operator=(const PgParams&) = delete;

  int count() const { return static_cast<int>(values_.size()); }
  const Oid* types() const { return types_.data(); }
  const char* const* values() const { return values_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<Oid> types_;
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
};

// One result row (text format): int2/int4/int8 and bool as integers, float4/float8 as reals, numeric as an
// integer when written without a fraction and a real otherwise, bytea as bytes, anything else as text.
DbRow pg_row(const PGresult* result, int row);

}  // namespace kestrin
