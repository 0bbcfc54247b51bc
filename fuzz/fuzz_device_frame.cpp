// Fuzzes the device link: a sequence of frames from the registered device through TRAVIK::data_processing.
// Input: one byte choosing an in-flight command (or none), then chunks [n][n bytes: mode, payload]; a chunk whose
// first byte is 0xff goes out raw (its own length byte, any IMEI).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include <asio.hpp>

#include "FuzzSupport.hpp"
#include "common/Common.hpp"
#include "common/DeviceFrame.hpp"
#include "common/Locations.hpp"
#include "server/link/TRAVIK.hpp"
#include "server/users/DeviceUserReports.hpp"

namespace {

using namespace kestrin;

Bytes make_frame(std::span<const std::uint8_t> chunk) {
  if (!chunk.empty() && chunk[0] == 0xff) {
    Bytes raw{static_cast<std::uint8_t>(chunk.size() - 1)};
    raw.insert(raw.end(), chunk.begin() + 1, chunk.end());
    return raw;
  }
  if (chunk.empty()) return Bytes{0};
  return device_frame(fuzz::device_imei, chunk[0], Bytes(chunk.begin() + 1, chunk.end()));
}

// The reply to one frame, processed to its end on a loop of its own; throws what ends the connection.
Bytes processed(TRAVIK& device, const Bytes& frame) {
  asio::io_context loop;
  auto reply = asio::co_spawn(loop, device.data_processing(frame), asio::use_future);
  loop.run();
  return reply.get();
}

// Leaves no state behind that would grow from one input to the next.
void clear_state(Database& db) {
  std::error_code ignored;
  std::filesystem::remove(event_log_path(fuzz::device_imei), ignored);
  std::filesystem::remove(locations().PROGRAM_DATA_DIR / ("~sync_" + fuzz::device_imei + ".txt"), ignored);
  users::delete_all(db, fuzz::device_imei);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Database& db = fuzz::database();
  clear_state(db);
  std::span<const std::uint8_t> input(data, size);
  if (input.empty()) return 0;
  ServiceState state;  // each input starts with empty queues
  TRAVIK device(fuzz::device_imei, 1, db, state);
  const auto& codes = commands::all();
  if (input[0] < codes.size()) device.message = Command{std::string(commands::code(codes[input[0]])), "", 3};
  input = input.subspan(1);
  while (!input.empty()) {
    const std::size_t length = std::min<std::size_t>(input[0], input.size() - 1);
    const auto chunk = input.subspan(1, std::min<std::size_t>(length, 246));
    input = input.subspan(1 + length);
    try {
      if (processed(device, make_frame(chunk)).size() > 255) __builtin_trap();
    } catch (const std::exception&) {
      return 0;  // a failed frame ends the connection
    }
  }
  return 0;
}
