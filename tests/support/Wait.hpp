// Waiting on a condition with a generous guard, instead of sleeping for a guessed time.
#pragma once
#include <chrono>
#include <functional>

namespace kestrin::testing {

// Polls the condition until it holds (true) or the timeout passes (false).
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace kestrin::testing
