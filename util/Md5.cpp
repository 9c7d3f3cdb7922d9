/*
 * Computes MD5 through OpenSSL's EVP digest interface. begin creates and initialises a context,
 * the bytes are fed in, and finish turns the digest into lower-case hexadecimal. Any failing step
 * gives an empty string, and the unique_ptr frees the context on every return path.
 */
#include "util/Md5.h"

#include <openssl/evp.h>

#include <memory>

#include "core/io/RandomAccessFile.h"

namespace gt {
namespace util {

using core::Binary;
using core::String;

namespace {

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Context begin() {
  Context context(EVP_MD_CTX_new());
  // A failed initialisation resets the pointer, so callers need a single null check for both kinds
  // of failure.
  if (context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) context.reset();
  return context;
}

String finish(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest, &length) != 1) return String();
  static const char16_t DIGITS[] = u"0123456789abcdef";
  String text;
  text.reserve(static_cast<int>(length) * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high nibble comes first, then the low one; a byte 0xA5 becomes "a5".
    text.append(DIGITS[digest[i] >> 4]);
    text.append(DIGITS[digest[i] & 15]);
  }
  return text;
}

}  // namespace

String Md5::ofBytes(const Binary& bytes) {
  Context context = begin();
  if (!context) return String();
  if (bytes.length() > 0 && EVP_DigestUpdate(context.get(), bytes.data(), bytes.length()) != 1)
    return String();
  return finish(context.get());
}

String Md5::ofFile(const String& path) {
  core::RandomAccessFile file(path, core::RandomAccessFile::OPEN_EXISTING,
                              core::RandomAccessFile::ACCESS_READ);
  if (!file.isOpen()) return String();
  Context context = begin();
  if (!context) return String();
  Binary piece;
  for (;;) {
    // Reads up to 1 MiB per pass. An empty piece marks the end of the file, and a failed read
    // gives an empty digest rather than a partial one.
    if (!file.read(piece, 1 << 20)) return String();
    if (piece.length() == 0) break;
    if (EVP_DigestUpdate(context.get(), piece.data(), piece.length()) != 1) return String();
  }
  return finish(context.get());
}

}  // namespace util
}  // namespace gt
