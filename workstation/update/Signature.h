// Update signatures (OpenSSL 3). What is signed is a short statement of a
// file's name, the version it is released as and the SHA-256 of its bytes:
//
//   Veltrana update
//   name: VeltranaTool
//   version: 2.1.0.0
//   sha256: <64 lower-case hex digits>
//
// The signature file (the file's name + ".sig", written by
// scripts/sign-update) holds these four lines and a fifth,
// "signature: <base64 of the 64-byte Ed25519 signature of the four lines>".
// The public key is a raw 32-byte Ed25519 key written in base64.
#pragma once

#include <filesystem>
#include <functional>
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

// The signed statement, each line ending in "\n".
std::string UpdateStatement(std::string_view name, std::string_view version, std::string_view sha256Hex);

// Lower-case hex SHA-256 of a file, read piece by piece; none when it cannot
// be read or `stop` returned true.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& file, const std::function<bool()>& stop = {});

// Checks a signature file against the name and version a file is installed
// under and the SHA-256 of its bytes: "" when it verifies, else why not
// ("the signature of <name> is not valid", "... is for <other name>",
// "... is for version <v>, not <version>").
std::string CheckUpdateSignature(const std::vector<unsigned char>& publicKey, std::string_view signatureFile,
                                 std::string_view name, std::string_view version, std::string_view sha256Hex);

}  // namespace update
