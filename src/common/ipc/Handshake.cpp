// HMAC proofs and random challenges of the admin channel handshake (OpenSSL libcrypto).
#include "common/ipc/Handshake.hpp"

#include <stdexcept>
#include <string_view>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace kestrin::ipc {
namespace {

// Computes and checks the handshake's proofs and draws its random bytes. A received proof is
// checked by recomputing it with make_proof, so both peers must agree on the label texts, the
// order of the challenges and the key; changing one of these on one side makes authentication
// fail.
std::string_view label(Prover prover) {
  return prover == Prover::client ? "kestrin admin channel: client proof" : "kestrin admin channel: service proof";
}

void fill_random(std::span<std::uint8_t> out) {
  // Any result but 1 means the buffer was not properly filled, so it must not go on to serve as a
  // key or challenge.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) throw std::runtime_error("RAND_bytes failed");
}

}  // namespace

Challenge random_challenge() {
  Challenge challenge;
  fill_random(challenge);
  return challenge;
}

Bytes random_key() {
  Bytes key(32);
  fill_random(key);
  return key;
}

Proof make_proof(const Bytes& key, Prover prover, const Challenge& service_challenge,
                 const Challenge& client_challenge) {
  const std::string_view text = label(prover);
  Bytes message(text.begin(), text.end());
  // The challenges have a fixed length, so no separators are needed: the client's message is 35 +
  // 32 + 32 = 99 bytes.
  message.insert(message.end(), service_challenge.begin(), service_challenge.end());
  message.insert(message.end(), client_challenge.begin(), client_challenge.end());
  Proof proof;
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), proof.data(),
           &length) == nullptr || length != proof.size()) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return proof;
}

bool proof_matches(const Bytes& key, Prover prover, const Challenge& service_challenge,
                   const Challenge& client_challenge, std::span<const std::uint8_t> received) {
  const Proof expected = make_proof(key, prover, service_challenge, client_challenge);
  // The size test must come first, since the comparison reads expected.size() bytes from both
  // buffers.
  return received.size() == expected.size() && CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

}  // namespace kestrin::ipc
