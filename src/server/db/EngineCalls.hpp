// EngineCalls: what every engine does around each call of the Database interface: one lock held for the call, the
// change counters of the tables it changed bumped after its commit and before the lock is released, and the
// observer told the statement texts once the lock is free.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/db/Database.hpp"

namespace kestrin {

class EngineCalls {
 public:
  using Observer = std::function<void(std::string_view)>;

  // Guards the engine's connection and everything here; only the counters' values are read without it.
  std::mutex mutex;

  // Runs `work` under the lock. Once it has succeeded (all it ran is committed), the counters of the tables it
  // noted go up before the lock is released; then the observer, if any, is given to `texts`.
  template <typename Work, typename Texts>
  void call(Work&& work, Texts&& texts) {
    std::shared_ptr<const Observer> watching;
    {
      std::lock_guard lock(mutex);
      changed_.clear();
      work();
      for (auto* counter : changed_) counter->fetch_add(1);
      changed_.clear();
      watching = observer_;
    }
    if (watching) texts(*watching);
  }

  // Under the lock: the current call changed this table (counted only once it succeeds).
  void note_changed(std::string_view table) {
    if (auto counter = counters_.find(table); counter != counters_.end()) changed_.push_back(&counter->second);
  }

  const std::atomic<std::uint64_t>& counter(const std::string& table) {
    std::lock_guard lock(mutex);
    return counters_.try_emplace(table).first->second;
  }

  void observe(Observer observer) {
    auto shared = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
    std::lock_guard lock(mutex);
    observer_ = std::move(shared);
  }

  // The observer's view of a call of one statement.
  static auto one_text(std::string_view sql) {
    return [sql](const Observer& observe) { observe(sql); };
  }

  // The observer's view of a call running one statement once per parameter row.
  static auto repeated_text(std::string_view sql, std::size_t times) {
    return [sql, times](const Observer& observe) {
      for (std::size_t i = 0; i < times; ++i) observe(sql);
    };
  }

  // The observer's view of a call of several statements.
  static auto all_texts(const std::vector<DbStatement>& statements) {
    return [&statements](const Observer& observe) {
      for (const auto& statement : statements) observe(statement.sql);
    };
  }

 private:
  std::map<std::string, std::atomic<std::uint64_t>, std::less<>> counters_;
  std::vector<std::atomic<std::uint64_t>*> changed_;  // counters to bump once the current call has committed
  std::shared_ptr<const Observer> observer_;
};

}  // namespace kestrin
