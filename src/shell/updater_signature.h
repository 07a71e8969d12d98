// Checks of the detached signatures that come with update packages: the
// minisign format, Ed25519 through OpenSSL.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory::shell {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": signs BLAKE2b-512 of the file; "Ed": the file itself
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// Strict base64 (padding required, no other characters); nullopt-like error otherwise.
Result<std::string> base64_decode_strict(std::string_view text);

// Accepts the text of a .pub file, that text in base64 (how the settings hold
// it), or the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Accepts the text of a .minisig file or that text in base64 (how feeds carry it).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The file's bytes against the signature and key: key ids must match, the
// signature must hold over the file (or its BLAKE2b-512 digest) and the global
// signature over the signature and the trusted comment.
Result<void> verify_minisign(std::string_view file, const MinisignSignature& sig, const MinisignPublicKey& key);

}  // namespace quillory::shell
