// The answer to a request that the handlers cannot serve, and its WARNING line, written once per burst.
#pragma once
#include <chrono>
#include <exception>

#include <nlohmann/json.hpp>

namespace kestrin::admin {

// Bad requests closer together than this make one burst, logged once.
inline constexpr std::chrono::seconds kBadRequestBurst{10};

// {"info_msg": "Неправильний запит: <what was wrong>"}. The first bad request after a quiet spell is logged at
// WARNING, with the number of those left unlogged since the line before.
nlohmann::json bad_request(const std::exception& error);

}  // namespace kestrin::admin
