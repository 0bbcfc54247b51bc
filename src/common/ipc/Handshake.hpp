// Mutual challenge-response proof of the 32-byte channel key: HMAC-SHA256 over both fresh challenges.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "common/Bytes.hpp"

namespace kestrin::ipc {

inline constexpr std::size_t kChallengeLength = 32;
inline constexpr std::size_t kProofLength = 32;
inline constexpr std::uint8_t kAccept = 0x06;
inline constexpr std::uint8_t kReject = 0x15;

using Challenge = std::array<std::uint8_t, kChallengeLength>;
using Proof = std::array<std::uint8_t, kProofLength>;

// Which side proves the key: each side's proof carries its own label, so one side's proof never serves the other.
enum class Prover { client, service };

// A fresh challenge from the cryptographic random source.
Challenge random_challenge();

// HMAC-SHA256(key, label || service challenge || client challenge).
Proof make_proof(const Bytes& key, Prover prover, const Challenge& service_challenge,
                 const Challenge& client_challenge);

// Constant-time check of a received proof.
bool proof_matches(const Bytes& key, Prover prover, const Challenge& service_challenge,
                   const Challenge& client_challenge, std::span<const std::uint8_t> received);

// 32 random bytes, e.g. a channel key that no password gives.
Bytes random_key();

}  // namespace kestrin::ipc
