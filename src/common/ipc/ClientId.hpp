// The id a console or tool sends as `client` in every request, so that the service keeps its answers and its
// operator messages apart from those of other clients.
#pragma once
#include <cstddef>
#include <string>

namespace kestrin::ipc {

// The longest `client` the service keeps apart; a longer one is treated as no id at all.
inline constexpr std::size_t kMaxClientIdLength = 64;

// A fresh random id (32 hexadecimal digits), made once when a program starts.
std::string new_client_id();

}  // namespace kestrin::ipc
