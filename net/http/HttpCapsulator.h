#pragma once
// Writes and reads the text parts of HTTP messages (request and status lines, header blocks,
// raw bodies, chunks) on a StreamBuffer it does not own. No state of its own: a view that any
// codec or test builds on the buffer it is working with.

#include "core/io/StreamBuffer.h"
#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"

namespace gt {
namespace net {

class HttpCapsulator {
 public:
  explicit HttpCapsulator(core::StreamBuffer* sb) : m_sb(sb) {}
  virtual ~HttpCapsulator() = default;

  // Writing: each returns false, writing nothing, when the bytes do not fit under the limit.
  // method + " " + uri + " " + version + CRLF.
  bool writeRequestLine(const core::String& method, const core::String& uri,
                        const core::String& version);
  // version + " " + decimal code + " " + reason + CRLF.
  bool writeStatusLine(const core::String& version, int code, const core::String& reason);
  // One "name: value" line per CRLF-separated piece of each value (an empty value gives no
  // line), then the empty line.
  bool writeHeaders(const core::Dictionary<core::String>& headers);
  bool writeRaw(const core::Binary& bytes);
  // Lower-case hex length + CRLF, the bytes, CRLF.
  bool writeChunk(const core::Binary& bytes);

  // Reading: each returns false and consumes nothing while the bytes it needs are not all
  // buffered. Tokens run to the first and the next space; the third is the rest of the line.
  bool readRequestLine(core::String* method, core::String* uri, core::String* version);
  // The code is the second token as a decimal number (0 when it is not one).
  bool readStatusLine(core::String* version, int* code, core::String* reason);
  // The block up to the empty line; values are trimmed and a repeated name collects its
  // values joined by CRLF. A block that is only the empty line clears headers.
  bool readHeaders(core::Dictionary<core::String>* headers);
  // False while fewer than minLength bytes are buffered (negative: no minimum); otherwise moves
  // everything buffered into out (null: discards it).
  bool readContent(core::Binary* out, int minLength);
  // One chunk: false while incomplete and for a negative size. A size of 0 gives an empty out.
  bool readChunk(core::Binary* out);

  // Helpers for callers that bound what they wait for. Offset of the first CRLF among the
  // first maxBytes buffered bytes, or -1. A caller that already searched a prefix in vain
  // passes from to skip it.
  int findLineEnd(int maxBytes, int from = 0) const;
  // Offset of the CRLF CRLF ending a header block among the first maxBytes buffered bytes
  // (0 when the data begins with CRLF), or -1.
  int findHeaderEnd(int maxBytes, int from = 0) const;
  // The size on the buffered chunk-size line, without consuming it; false while the line is
  // incomplete. A value too large for 64 bits saturates.
  bool peekChunkSize(long long* size) const;

 private:
  int _find(const char* needle, int needleLength, int maxBytes, int from) const;
  bool _readLine(core::String* line);

  core::StreamBuffer* m_sb;
};

}  // namespace net
}  // namespace gt
