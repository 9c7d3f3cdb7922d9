#pragma once
// Account passwords as argon2id hashes (libsodium's crypto_pwhash string form, with its salt
// and limits inside), and random tokens for sessions and tunnel keys. Any thread.

#include "core/lang/String.h"

namespace gt {
namespace server {

class PasswordHash {
 public:
  // The stored form of password; empty when the library cannot hash (out of memory).
  static core::String hash(const core::String& password);
  // True when password matches a stored form made by hash().
  static bool verify(const core::String& stored, const core::String& password);
  // A stored form of the same limits as every other (made from "no-such-account"), checked in
  // place of a missing account so that a login costs the same work whether the name exists or
  // not. Its result means nothing.
  static const char16_t* const DUMMY;
  // Argon2 computations (hash() and verify()) done by this process so far. Any thread.
  static long long workCount();
  // The SHA-256 digest of text's UTF-8 as lower-case hex: how session texts are stored.
  static core::String digest(const core::String& text);
  // byteCount random bytes from the system's generator as lower-case hex.
  static core::String randomHex(int byteCount);
};

}  // namespace server
}  // namespace gt
