// Protocol behaviour of one simulated device: applies user pushes and answers command packets.
#include "SimDevice.hpp"

#include <ctime>

#include <spdlog/fmt/fmt.h>

#include "common/DeviceFrame.hpp"

namespace kestrin::devsim {
namespace {

namespace event {
// The access events run from granted through refused (02) to unknown_phone: a random one is drawn from that range.
constexpr std::uint8_t granted = 0x01, unknown_phone = 0x03, user_added = 0x04,
                       user_changed = 0x05, user_deleted = 0x06, all_deleted = 0x07, amr_loaded = 0x08,
                       date_changed = 0x09;
}
namespace device_error {
constexpr std::uint8_t invalid_response = 0x01, delete_empty = 0x03, invalid_index = 0x04, invalid_command = 0x06,
                       ftp = 0x16;
}
constexpr std::uint8_t add_record = 0x01, delete_record = 0x02;
// Fills the phone field of events that concern no single user, which keeps them at 12 bytes.
const Bytes no_phone(5, 0x00);

// Packs two decimal digits into one byte, so 45 becomes 0x45. Holds for 0..99 only.
std::uint8_t bcd(int value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); }

// The record's index digits, or 0 when they are not three decimal digits.
int record_index(const std::string& hex) {
  // A record starting with hex 007 gives 7. The 0 for bad digits needs no separate error path,
  // because apply_push refuses any index below 1.
  int index = 0;
  for (char c : hex.substr(0, 3)) {
    if (c < '0' || c > '9') return 0;
    index = index * 10 + (c - '0');
  }
  return index;
}

// The three index digits take one and a half bytes, so the phone starts in the middle of a byte
// and is cut out as hex text: 00754321000070100101 gives 5432100007, five whole bytes.
Bytes record_phone(const Bytes& record) { return *from_hex(to_hex(record).substr(3, 10)); }

// The modem command as text, with control bytes shown as \xNN.
std::string printable(Bytes::const_iterator begin, Bytes::const_iterator end) {
  std::string text;
  for (auto it = begin; it != end; ++it)
    text += (*it >= 0x20 && *it < 0x7f) ? std::string(1, static_cast<char>(*it)) : fmt::format("\\x{:02x}", *it);
  return text;
}

Bytes big_endian(std::int64_t value) {
  Bytes bytes;
  // The body runs at least once, so a value of 0 still gives one zero byte. There are no leading
  // zero bytes otherwise: 1250 is 0x04e2 and becomes 04 e2.
  do {
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(value & 0xff));
    value >>= 8;
  } while (value > 0);
  return bytes;
}

// Collects the answers to a push: events batched per frame, each error a frame of its own, order kept.
class PushAnswers {
 public:
  // Keeps a reference to the device, so the collector must not outlive it; apply_push uses one for
  // a single push.
  PushAnswers(const SimDevice& device, TimePoint now) : device_(device), now_(now) {}
  void event(std::uint8_t code, const Bytes& phone) {
    const Bytes bytes = encode_event(code, phone, now_);
    events_.insert(events_.end(), bytes.begin(), bytes.end());
    // Equality is enough because events arrive 12 bytes at a time. A full batch is 20 * 12 = 240
    // bytes, 249 with the header.
    if (events_.size() == SimDevice::events_per_frame * 12) flush();
  }
  void error(std::uint8_t code) {
    // Events gathered so far must leave before the error. An add, a bad record and another add
    // thus give three frames: events, error, events.
    flush();
    frames_.push_back(device_frame(device_.imei(), mode::error, {code}));
  }
  void note(std::string text) { notes_.push_back(std::move(text)); }
  Reaction finish() {
    // Sends the last, partly filled batch. The frames are then moved out, so this is called once,
    // at the end.
    flush();
    return {std::move(frames_), "push: " + fmt::format("{}", fmt::join(notes_, ", "))};
  }

 private:
  void flush() {
    if (events_.empty()) return;
    frames_.push_back(device_frame(device_.imei(), mode::events, events_));
    events_.clear();
  }
  const SimDevice& device_;
  TimePoint now_;
  Bytes events_;
  std::vector<Bytes> frames_;
  std::vector<std::string> notes_;
};

}  // namespace

// Tells the kinds apart by length and first byte. A 22-byte body starting with 01 is a push of two
// records, whereas a 12-byte one falls through to command, where run_command answers it with error
// 06.
ReplyKind classify(const Bytes& body) {
  if (body.size() == 1 && body[0] == 0x00) return ReplyKind::ok;
  if (body.size() == 2 && body[0] == 0x10) return ReplyKind::error;
  if (!body.empty() && (body[0] == add_record || body[0] == delete_record) &&
      body.size() % SimDevice::push_record_size == 0)
    return ReplyKind::push;
  return ReplyKind::command;
}

Bytes encode_event(std::uint8_t code, const Bytes& phone, TimePoint when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  Bytes bytes{code};
  bytes.insert(bytes.end(), phone.begin(), phone.end());
  // tm_year counts from 1900 and tm_mon from 0, hence the remainder and the added 1: 9 March 2024,
  // 14:05:30 is sent as 24 03 09 14 05 30.
  for (int part : {local.tm_year % 100, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec})
    bytes.push_back(bcd(part));
  return bytes;
}

Bytes initial_user_record(const std::string& imei, int index) {
  // The fields must add up to 20 hex digits: 3 + 5 + 5 + 3 + 3 + 1. That takes a 15-digit IMEI and
  // an index of at most 999. An IMEI ending in 54321 with index 7 gives 00754321000070100101.
  return *from_hex(fmt::format("{:03d}{}{:05d}{:03d}{:03d}{}", index, imei.substr(10), index, 10, 10, 1));
}

SimDevice::SimDevice(std::string imei, std::vector<std::uint8_t> voltage, std::int64_t balance_hundredths,
                     int initial_users)
    : imei_(std::move(imei)), voltage_(std::move(voltage)), balance_hundredths_(balance_hundredths) {
  for (int index = 1; index <= initial_users; ++index) users_[index] = initial_user_record(imei_, index);
}

Bytes SimDevice::frame(std::uint8_t mode, const Bytes& payload) const { return device_frame(imei_, mode, payload); }

Bytes SimDevice::life_pulse() const { return frame(mode::life_pulse, voltage_); }

Bytes SimDevice::event_frame(std::uint8_t code, TimePoint now) const {
  return frame(mode::events, encode_event(code, no_phone, now));
}

Bytes SimDevice::error_frame(std::uint8_t code) const { return frame(mode::error, {code}); }

Bytes SimDevice::access_event(std::mt19937_64& rng, TimePoint now) const {
  const std::uint8_t code = std::uniform_int_distribution<int>(event::granted, event::unknown_phone)(rng);
  Bytes phone(5);
  // With an empty user list, granted and refused events also get random digits. The check also
  // keeps size() - 1 below from wrapping.
  if (code != event::unknown_phone && !users_.empty()) {
    auto it = users_.begin();
    std::advance(it, std::uniform_int_distribution<std::size_t>(0, users_.size() - 1)(rng));
    phone = record_phone(it->second);
  } else {
    for (auto& byte : phone) byte = bcd(std::uniform_int_distribution<int>(0, 99)(rng));
  }
  return frame(mode::events, encode_event(code, phone, now));
}

Reaction SimDevice::on_reply(const Bytes& body, TimePoint now) {
  switch (classify(body)) {
    // The empty reaction sends nothing and prints nothing, since Output::event skips empty text.
    case ReplyKind::ok: return {};
    case ReplyKind::error: return {{}, fmt::format("reply error {:02x}", body[1])};
    case ReplyKind::push: return apply_push(body, now);
    case ReplyKind::command: break;
  }
  return run_command(body, now);
}

Reaction SimDevice::apply_push(const Bytes& body, TimePoint now) {
  PushAnswers answers(*this, now);
  // classify let the body through only as a multiple of 11 bytes, so each slice stays within it.
  for (std::size_t at = 0; at < body.size(); at += push_record_size) {
    const std::uint8_t code = body[at];
    const Bytes record(body.begin() + static_cast<long>(at) + 1, body.begin() + static_cast<long>(at + push_record_size));
    const int index = record_index(to_hex(record));
    // classify looked at the first record's code only, so a later record can still carry another
    // one. It is answered with an error and the loop goes on to the next record.
    if (code != add_record && code != delete_record) {
      answers.note(fmt::format("record {:02x} (error 01)", code));
      answers.error(device_error::invalid_response);
    } else if (index < 1 || index > max_users) {
      answers.note(fmt::format("user {} (bad index, error 04)", to_hex(record).substr(0, 3)));
      answers.error(device_error::invalid_index);
    } else if (code == add_record) {
      // Must be read before the assignment, which inserts the index and would make every add look
      // like a change.
      const bool known = users_.contains(index);
      users_[index] = record;
      answers.note(fmt::format("+user {}", index));
      answers.event(known ? event::user_changed : event::user_added, record_phone(record));
    } else if (const auto it = users_.find(index); it != users_.end()) {
      answers.note(fmt::format("-user {}", index));
      // Reports the phone stored on the device, not the one in the push, and so has to run before
      // the erase invalidates the iterator.
      answers.event(event::user_deleted, record_phone(it->second));
      users_.erase(it);
    } else {
      answers.note(fmt::format("-user {} (empty, error 03)", index));
      answers.error(device_error::delete_empty);
    }
  }
  return answers.finish();
}

Reaction SimDevice::upload_users(std::string report) const {
  std::vector<Bytes> frames;
  Bytes payload;
  for (const auto& [index, record] : users_) {
    payload.insert(payload.end(), record.begin(), record.end());
    if (payload.size() == records_per_upload * user_record_size) {
      frames.push_back(frame(mode::upload, payload));
      payload.clear();
    }
  }
  // An empty user list is still answered, with one frame without records. 50 users give frames of
  // 24, 24 and 2 records; 48 give exactly two, with no empty one after them.
  if (!payload.empty() || frames.empty()) frames.push_back(frame(mode::upload, payload));
  report += fmt::format(" -> uploaded {} users in {} frames", users_.size(), frames.size());
  return {std::move(frames), std::move(report)};
}

Reaction SimDevice::run_command(const Bytes& body, TimePoint now) {
  const std::string head = fmt::format("command {:02x}", body[0]);
  switch (body[0]) {
    case 0x09:
      // The frame carries the balance in hundredths as an integer, while the report shows it in
      // units: 1250 is sent as 04 e2 and printed as 12.50.
      return {{frame(mode::balance, big_endian(balance_hundredths_))},
              fmt::format("{} balance -> reported {}.{:02d}", head, balance_hundredths_ / 100, balance_hundredths_ % 100)};
    case 0x05: return {{frame(mode::response, {0x02, 0x05, 0x01})}, head + " firmware -> version 020501"};
    case 0x0a:
      return {{frame(mode::response, to_bytes("OK\r\n"))},
              fmt::format("{} AT '{}' -> OK", head, printable(body.begin() + 1, body.end()))};
    case 0x04: return upload_users(head + " DatabaseSync");
    case 0x06: return {{event_frame(event::date_changed, now)}, head + " time sync -> event 09"};
    case 0x03: {
      // Counted before the clear, because the report names how many users were removed.
      const std::size_t cleared = users_.size();
      users_.clear();
      return {{event_frame(event::all_deleted, now)}, fmt::format("{} delete all -> event 07 ({} users)", head, cleared)};
    }
    case 0x07: return {{event_frame(event::amr_loaded, now)}, head + " AMR -> event 08"};
    case 0x08: return {{error_frame(device_error::ftp)}, head + " firmware update -> error 16"};
    default: return {{error_frame(device_error::invalid_command)}, head + " unknown -> error 06"};
  }
}

}  // namespace kestrin::devsim
