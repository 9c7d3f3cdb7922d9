#pragma once
// The program's settings store: key{value} entries in one UTF-8 file, loaded at construction
// and rewritten completely on every set. Owned by the session object; one thread.

#include "core/lang/Dictionary.h"
#include "core/lang/String.h"

namespace gt {
namespace util {

class Properties {
 public:
  // Stores the path and loads the file (a missing file gives an empty store).
  explicit Properties(const core::String& path);
  virtual ~Properties() = default;

  // The effective value ("%APP_DIR%" expanded); empty when the key is absent.
  core::String get(const core::String& key) const;
  // Changes the value and rewrites the file; a failed write is not reported, since the value
  // in memory has already changed.
  void set(const core::String& key, const core::String& value);
  // Re-reads the file, dropping every value held in memory.
  void load();

  const core::String& path() const { return m_path; }
  // The values exactly as stored in the file.
  const core::Dictionary<core::String>& rawValues() const { return m_rawValues; }

  // The file's text as entries. A later duplicate key wins; an entry whose "{" has no
  // matching "}" ends the parse, keeping the entries before it.
  static core::Dictionary<core::String> parse(const core::String& text);
  // Each entry as key{value} followed by "\r\n".
  static core::String format(const core::Dictionary<core::String>& values);
  // Every "%APP_DIR%" replaced by the executable's directory.
  static core::String expand(const core::String& value);

 private:
  void _save() const;

  core::String m_path;
  core::Dictionary<core::String> m_values;
  core::Dictionary<core::String> m_rawValues;
};

}  // namespace util
}  // namespace gt
