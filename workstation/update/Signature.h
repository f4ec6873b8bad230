// Detached Ed25519 signatures (OpenSSL 3): a file is accepted only when its
// 64-byte signature verifies against the update public key, a raw 32-byte
// Ed25519 key written in base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// Standard base64 (padding optional, blanks and line breaks ignored); none
// when the text holds any other character.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

// The 32 key bytes of a base64 public key; none for anything else.
std::optional<std::vector<unsigned char>> ParsePublicKey(std::string_view base64);

// True when `signature` is a valid Ed25519 signature of `data` under `publicKey` (32 bytes).
bool VerifyEd25519(const std::vector<unsigned char>& publicKey, std::string_view data,
                   std::string_view signature);

}  // namespace update
