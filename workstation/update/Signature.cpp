/*
 * Encodes and decodes base64, hashes files with SHA-256 and checks Ed25519 update signatures
 * through OpenSSL. CheckUpdateSignature parses the five-line signature file and rebuilds the
 * signed statement from that file's own name, version and hash with UpdateStatement. It verifies
 * the statement with VerifyEd25519, and only then compares those fields with the name, version and
 * hash of the file being installed. The key comes from ParsePublicKey and the hash from
 * Sha256OfFile.
 */
#include "Signature.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace update {

namespace {

// Maps a character of the standard alphabet to its 6-bit value; anything else, including the
// URL-safe '-' and '_', gives -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Collects 6 bits per character and emits a byte whenever 8 are held: "TWE=" gives 19, 22 and 4,
// which is 18 bits, so two bytes with 2 bits left over. Padding may only trail, two at most. Six
// or more leftover bits mean a lone trailing character, as with 5 characters, and are refused.
// Empty text gives an empty vector.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text) {
  std::vector<unsigned char> out;
  uint32_t acc = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt;  // data after padding
    const int v = Base64Value(c);
    if (v < 0) return std::nullopt;
    // Bits beyond those still needed shift out of the unsigned accumulator, since only its low
    // bits are ever read.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
    }
  }
  if (padding > 2 || bits >= 6) return std::nullopt;
  return out;
}

// Turns each 3 bytes into 4 characters and pads the tail: one leftover byte gives 2 characters and
// "==", two give 3 and "=", so "Ma" becomes "TWE=".
std::string EncodeBase64(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                       uint8_t(bytes[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<unsigned char>> ParsePublicKey(std::string_view base64) {
  auto key = DecodeBase64(base64);
  // A 32-byte key is 43 characters plus one '='.
  if (!key || key->size() != 32) return std::nullopt;
  return key;
}

bool VerifyEd25519(const std::vector<unsigned char>& publicKey, std::string_view data,
                   std::string_view signature) {
  // Ed25519 keys are 32 bytes and signatures 64; other sizes are refused before OpenSSL is called.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx) return false;
  // Ed25519 uses no separate digest, so the digest is null and the data goes through the one-shot
  // EVP_DigestVerify.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

std::string UpdateStatement(std::string_view name, std::string_view version, std::string_view sha256Hex) {
  std::string s = "Veltrana update\n";
  s.append("name: ").append(name).append("\n");
  s.append("version: ").append(version).append("\n");
  s.append("sha256: ").append(sha256Hex).append("\n");
  return s;
}

// Reads 64 KiB at a time and checks stop before each piece; a short read ends the loop, and ferror
// then tells a read error apart from end of file.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& file, const std::function<bool()>& stop) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    if (stop && stop()) return std::nullopt;
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return std::nullopt;
    if (n < buffer.size()) break;
  }
  if (std::ferror(f.get())) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  static const char* hex = "0123456789abcdef";
  std::string text;
  // Each digest byte becomes two lower-case hex digits, 64 for SHA-256.
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

namespace {

struct TSignatureFile {
  std::string Name, Version, Sha256;
  std::vector<unsigned char> Signature;
};

// Exactly the five lines of a signature file (the last line break optional).
std::optional<TSignatureFile> ReadSignatureFile(std::string_view text) {
  std::vector<std::string_view> lines;
  // Splits on '\n' only, so a final newline leaves no empty sixth line. A '\r' stays in its line,
  // so a file with CRLF line ends fails the header comparison.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines.size() != 5 || lines[0] != "Veltrana update") return std::nullopt;
  const auto value = [&](size_t i, std::string_view key) -> std::optional<std::string> {
    // The key must start the line exactly; everything after it, spaces included, is the value.
    if (lines[i].substr(0, key.size()) != key) return std::nullopt;
    return std::string(lines[i].substr(key.size()));
  };
  const auto name = value(1, "name: ");
  const auto version = value(2, "version: ");
  const auto sha256 = value(3, "sha256: ");
  const auto signature = value(4, "signature: ");
  if (!name || !version || !sha256 || !signature) return std::nullopt;
  auto bytes = DecodeBase64(*signature);
  if (!bytes) return std::nullopt;
  return TSignatureFile{*name, *version, *sha256, std::move(*bytes)};
}

}  // namespace

// The statement is verified as built from the file's own fields before those fields are compared.
// A name or version mismatch is therefore only reported for a statement the key signed, and a hash
// mismatch is reported as not valid.
std::string CheckUpdateSignature(const std::vector<unsigned char>& publicKey, std::string_view signatureFile,
                                 std::string_view name, std::string_view version, std::string_view sha256Hex) {
  const std::string invalid = "the signature of " + std::string(name) + " is not valid";
  const auto sig = ReadSignatureFile(signatureFile);
  if (!sig) return invalid;
  const std::string statement = UpdateStatement(sig->Name, sig->Version, sig->Sha256);
  const std::string_view bytes(reinterpret_cast<const char*>(sig->Signature.data()), sig->Signature.size());
  if (!VerifyEd25519(publicKey, statement, bytes)) return invalid;
  // A signature that verifies, but for another file or another release.
  if (sig->Name != name) return "the signature of " + std::string(name) + " is for " + sig->Name;
  if (sig->Version != version)
    return "the signature of " + std::string(name) + " is for version " + sig->Version + ", not " +
           std::string(version);
  if (sig->Sha256 != sha256Hex) return invalid;
  return "";
}

}  // namespace update
