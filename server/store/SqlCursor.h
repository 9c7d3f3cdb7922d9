#pragma once
// One statement of a store back-end: positional parameters (1-based) bound as 64-bit numbers or
// text, then rows read column by column (0-based). Made by a SqlConnection and used on its
// thread; SqlStatement is the face the stores see.

#include "core/lang/String.h"

namespace gt {
namespace server {

class SqlCursor {
 public:
  virtual ~SqlCursor() = default;

  // False when the text did not compile (a programming error, or a lost connection).
  virtual bool isValid() const = 0;
  virtual void bind(int index, long long value) = 0;
  virtual void bind(int index, const core::String& value) = 0;
  virtual void bindNull(int index) = 0;
  // True while a row is available; false at the end or on an error (see failed()).
  virtual bool step() = 0;
  // Runs a statement whose rows are not read; false on an error.
  virtual bool run() = 0;
  virtual bool failed() const = 0;
  virtual long long int64(int column) const = 0;
  virtual core::String text(int column) const = 0;
  virtual bool isNull(int column) const = 0;
};

}  // namespace server
}  // namespace gt
