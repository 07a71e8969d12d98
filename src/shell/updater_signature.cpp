/*
 * Parses minisign public keys and signatures and checks a downloaded package against them with
 * Ed25519. Both parsers strip an optional outer base64 layer, split the text into lines, decode
 * the relevant ones and copy fixed byte ranges out of the result. verify_minisign takes the two
 * parsed values and works through key id, file and trusted comment in that order, stopping at the
 * first failure. No state is kept between calls, and bad input comes back as a Result error.
 */
#include "shell/updater_signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace quillory::shell {

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The views point into `text`, so its owner must outlive them; both parsers keep the unwrapped
// string in a local for this reason. Trailing blank lines are dropped because the parsers compare
// exact line counts: "a\r\nb\n" yields "a", "b" and an empty last piece, which is then removed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// substr clamps the length, so a text shorter than the prefix compares unequal instead of reading
// past its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The file text itself, or that text once more in base64.
std::string unwrap(std::string_view text) {
  text = trim(text);
  if (starts_with(text, kUntrusted)) return std::string(text);
  // A bare key line is valid base64 too, so decoding alone does not prove an outer layer. The
  // decoded text is used only if it begins like a minisign file; otherwise the trimmed input goes
  // on unchanged and the caller decodes it.
  auto decoded = base64_decode_strict(text);
  if (decoded.ok() && starts_with(decoded.value(), kUntrusted)) return decoded.value();
  return std::string(text);
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// `sig` must point to 64 bytes. False covers a failed OpenSSL set-up as well as a mismatch, so
// callers cannot tell the two apart.
bool ed25519_verify(const MinisignPublicKey& key, const unsigned char* sig, const unsigned char* msg, size_t len) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL rejects a named
  // digest here.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL may return a negative value on errors, so only an exact 1 counts as a match.
  return EVP_DigestVerify(ctx.get(), sig, 64, msg, len) == 1;
}

Result<std::array<unsigned char, 64>> blake2b512(std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::array<unsigned char, 64> out{};
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1 || len != out.size())
    return Err("BLAKE2b-512 is not available");
  return out;
}

}  // namespace

Result<std::string> base64_decode_strict(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return Err("not base64");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding counts only in the last two places of the final group; anywhere else '=' falls
      // through to base64_value and is refused.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      // Once padding has begun, nothing but padding may follow, so "QQ=A" is an error.
      if (pad > 0) return Err("not base64");
      v[j] = base64_value(c);
      if (v[j] < 0) return Err("not base64");
    }
    // Four 6-bit values make 24 bits, read back as three bytes. "QUI=" gives 16, 20, 8 and a
    // padded 0, so n is 0x414200; with one pad the bytes 0x41 and 0x42 are kept, which is "AB".
    unsigned n = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  std::string file = unwrap(text);
  auto lines = lines_of(file);
  std::string_view key_line;
  if (lines.size() == 1 && !starts_with(lines[0], kUntrusted))
    key_line = trim(lines[0]);
  else if (lines.size() == 2 && starts_with(lines[0], kUntrusted))
    key_line = trim(lines[1]);
  else
    return Err("the updater's public key is not a minisign public key");
  auto raw = base64_decode_strict(key_line);
  // 42 bytes are 2 of algorithm tag, 8 of key id and 32 of key. The size is tested before the
  // copies below, which rely on it to stay within the string.
  if (!raw.ok() || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return Err("the updater's public key is not a minisign public key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const std::string bad = "The update's signature is not a minisign signature";
  std::string file = unwrap(text);
  auto lines = lines_of(file);
  // The order is fixed: comment, signature, trusted comment, global signature. The prefix test on
  // the third line also makes the later substr by the prefix length valid.
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) return Err(bad);
  auto raw = base64_decode_strict(trim(lines[1]));
  if (!raw.ok() || raw->size() != 74) return Err(bad);
  MinisignSignature sig;
  // The two tags differ only in the case of the second letter, so the comparison must stay
  // case-sensitive; it decides what verify_minisign hands to Ed25519.
  if (raw->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") != 0)
    return Err(bad);
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Taken without trimming, since these bytes are part of the message that the global signature
  // covers; a lost trailing space would make it fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode_strict(trim(lines[3]));
  if (!global.ok() || global->size() != 64) return Err(bad);
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<void> verify_minisign(std::string_view file, const MinisignSignature& sig, const MinisignPublicKey& key) {
  // The id is only a label and proves nothing about the file; comparing it first gives a wrong key
  // its own error text.
  if (sig.key_id != key.key_id) return Result<void>::err("The update was signed with another key than the updater's");
  bool ok = false;
  if (sig.prehashed) {
    auto digest = blake2b512(file);
    if (!digest.ok()) return Result<void>::err(digest.error());
    ok = ed25519_verify(key, sig.signature.data(), digest->data(), digest->size());
  } else {
    ok = ed25519_verify(key, sig.signature.data(), reinterpret_cast<const unsigned char*>(file.data()), file.size());
  }
  if (!ok) return Result<void>::err("The update's signature does not match the downloaded file");
  // The signed message is the 64 raw signature bytes followed directly by the comment. The
  // explicit length matters because the signature may contain zero bytes.
  std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global_message += sig.trusted_comment;
  if (!ed25519_verify(key, sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global_message.data()),
                      global_message.size()))
    return Result<void>::err("The update's trusted comment does not match its signature");
  return {};
}

}  // namespace quillory::shell
