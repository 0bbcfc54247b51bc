// The handshake exchange over a connected socket; proofs come from Handshake.cpp.
#include "common/ipc/Authentication.hpp"

#include <algorithm>
#include <array>

#include "common/ipc/Errors.hpp"
#include "common/ipc/Handshake.hpp"

namespace kestrin::ipc {
namespace {

// Runs a mutual proof of a shared key over one connected socket, without sending the key itself.
// The service writes a 32-byte challenge, reads 64 bytes of client challenge and proof, searches
// its keys for the one that verifies them, and answers with a verdict byte followed, on accept, by
// its own proof. The client's coroutine mirrors each step and has the last word. Nothing on the
// wire is tagged or carries a length, so both coroutines must change together. The limit applies
// to each read or write, not to the whole handshake.
asio::awaitable<void> send_byte(asio::ip::tcp::socket& socket, std::uint8_t byte, Duration limit) {
  const std::array<std::uint8_t, 1> data{byte};
  co_await write_all(socket, data, limit);
}

// Reads the peer's verdict on our proof: true for accept, false for reject.
asio::awaitable<bool> read_verdict(asio::ip::tcp::socket& socket, Duration limit) {
  std::array<std::uint8_t, 1> verdict{};
  co_await read_exact(socket, verdict, limit);
  if (verdict[0] != kAccept && verdict[0] != kReject) throw ProtocolError("unexpected authentication answer byte");
  co_return verdict[0] == kAccept;
}

// The index of the first key the client's proof verifies, or keys.size(); every key is tried, so the time taken
// tells nothing of which one matched.
std::size_t matching_key(const std::vector<Bytes>& keys, const Challenge& service_challenge,
                         const Challenge& client_challenge, std::span<const std::uint8_t> proof) {
  std::size_t found = keys.size();
  // Counting down and overwriting leaves the lowest match without an early exit: with matches at 3
  // and 1, found becomes 3, then 1. An empty list skips the loop and returns 0, which equals
  // keys.size() and so means no match.
  for (std::size_t i = keys.size(); i-- > 0;) {
    if (proof_matches(keys[i], Prover::client, service_challenge, client_challenge, proof)) found = i;
  }
  return found;
}

}  // namespace

asio::awaitable<std::size_t> authenticate_client(asio::ip::tcp::socket& socket, std::vector<Bytes> keys,
                                                 Duration limit) {
  // Drawn anew for each connection, so a proof recorded from an earlier one does not verify here.
  const Challenge service_challenge = random_challenge();
  co_await write_all(socket, service_challenge, limit);

  std::array<std::uint8_t, kChallengeLength + kProofLength> answer{};
  co_await read_exact(socket, answer, limit);
  Challenge client_challenge;
  std::copy_n(answer.begin(), kChallengeLength, client_challenge.begin());
  const std::size_t index =
      matching_key(keys, service_challenge, client_challenge, std::span(answer).subspan(kChallengeLength));
  if (index == keys.size()) {
    co_await send_byte(socket, kReject, limit);
    throw AuthenticationFailed("Authentication failed: the client did not prove the channel key");
  }

  std::array<std::uint8_t, 1 + kProofLength> reply{kAccept};
  // The proof uses the key the client has just proved, the only one of the list it is known to
  // hold.
  const Proof proof = make_proof(keys[index], Prover::service, service_challenge, client_challenge);
  std::copy(proof.begin(), proof.end(), reply.begin() + 1);
  co_await write_all(socket, reply, limit);
  // The index is returned only after this verdict, so a client that refused the service's proof
  // never counts as logged in.
  if (!co_await read_verdict(socket, limit)) {
    throw AuthenticationFailed("Authentication failed: the client rejected the service's proof of the channel key");
  }
  co_return index;
}

asio::awaitable<void> authenticate_to_service(asio::ip::tcp::socket& socket, Bytes key, Duration limit) {
  Challenge service_challenge;
  co_await read_exact(socket, service_challenge, limit);

  const Challenge client_challenge = random_challenge();
  std::array<std::uint8_t, kChallengeLength + kProofLength> answer{};
  const Proof proof = make_proof(key, Prover::client, service_challenge, client_challenge);
  std::copy(client_challenge.begin(), client_challenge.end(), answer.begin());
  std::copy(proof.begin(), proof.end(), answer.begin() + kChallengeLength);
  co_await write_all(socket, answer, limit);

  // The verdict is read apart from the proof because a reject comes alone; waiting for all 33
  // bytes would turn a wrong key into a lost connection.
  if (!co_await read_verdict(socket, limit)) {
    throw AuthenticationFailed("Authentication failed: the service rejected the channel key");
  }
  Proof service_proof;
  co_await read_exact(socket, service_proof, limit);
  if (!proof_matches(key, Prover::service, service_challenge, client_challenge, service_proof)) {
    // Sent before throwing, so that the service's pending verdict read gets an answer.
    co_await send_byte(socket, kReject, limit);
    throw AuthenticationFailed("Authentication failed: the service did not prove the channel key");
  }
  // Must go out before the caller's first frame: the service takes the next byte on the stream as
  // the verdict.
  co_await send_byte(socket, kAccept, limit);
}

}  // namespace kestrin::ipc
