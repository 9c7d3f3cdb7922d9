/*
 * Wraps libsodium for argon2id password strings, SHA-256 hex digests and random hex tokens. Every
 * entry point first calls ready(), which runs sodium_init once; if that fails, each call returns
 * an empty string or false. g_work counts the argon2 calls that hash() and verify() make.
 */
#include "server/store/PasswordHash.h"

#include <sodium.h>

#include <atomic>
#include <string>
#include <vector>

namespace gt {
namespace server {

using core::String;

namespace {

bool ready() {
  // A function-local static is initialised once, even across threads, so sodium_init runs a single
  // time and its result is cached; a negative result keeps every later call failing.
  static const bool initialised = sodium_init() >= 0;
  return initialised;
}

// Atomic because hash() and verify() may run on any thread.
std::atomic<long long> g_work{0};

}  // namespace

// Made by hash() from a password of 15 characters; the same limits as every stored form.
const char16_t* const PasswordHash::DUMMY =
    u"$argon2id$v=19$m=65536,t=2,p=1$UlbP/Z464JhowXKNSOH15w$"
    u"EsX/qbot+WKkJ9wpijyBvO1u4wN/4gpJzs4kcxcAoI0";

long long PasswordHash::workCount() {
  return g_work.load();
}

String PasswordHash::digest(const String& text) {
  if (!ready()) return String();
  const std::string bytes = text.toStdString();
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(sum, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  // 32 digest bytes become 64 lower-case hex characters plus the terminator that sizeof hex
  // reserves.
  sodium_bin2hex(hex, sizeof hex, sum, sizeof sum);
  return String::fromUtf8(hex);
}

String PasswordHash::hash(const String& password) {
  if (!ready()) return String();
  const std::string bytes = password.toStdString();
  char out[crypto_pwhash_STRBYTES];
  // Counted before hashing, so a hash that fails is counted too.
  ++g_work;
  // The interactive limits keep a login well under a second on a small machine.
  if (crypto_pwhash_str(out, bytes.data(), bytes.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return String();
  return String::fromUtf8(out);
}

bool PasswordHash::verify(const String& stored, const String& password) {
  if (!ready() || stored.isEmpty()) return false;
  const std::string text = stored.toStdString();
  // A form made by crypto_pwhash_str fits in crypto_pwhash_STRBYTES together with its terminator,
  // so anything this long is refused before the library reads it.
  if (text.size() >= crypto_pwhash_STRBYTES) return false;
  const std::string bytes = password.toStdString();
  // Each verification is counted, whether it matches or not.
  ++g_work;
  return crypto_pwhash_str_verify(text.c_str(), bytes.data(), bytes.size()) == 0;
}

String PasswordHash::randomHex(int byteCount) {
  if (byteCount <= 0 || !ready()) return String();
  // For example, byteCount 16 gives 32 hex characters.
  std::vector<unsigned char> bytes(static_cast<size_t>(byteCount));
  randombytes_buf(bytes.data(), bytes.size());
  std::vector<char> hex(bytes.size() * 2 + 1);
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return String::fromUtf8(hex.data());
}

}  // namespace server
}  // namespace gt
