/*
 * Matches by dynamic programming, one row per pattern unit, over prefixes of the text.
 */
#include "core/util/Wildcard.h"

#include <vector>

namespace gt {
namespace core {

bool Wildcard::match(const String& text, const String& pattern) {
  const int n = text.length();
  const int width = (n > pattern.length() ? n : pattern.length()) + 2;
  // prev[k + 1]: the pattern read so far matches the first k units of the text.
  std::vector<char> prev(static_cast<size_t>(width), 0);
  std::vector<char> next(static_cast<size_t>(width), 0);
  prev[0] = 1;
  const char16_t* t = text.data();
  for (char16_t p : pattern) {
    next[0] = p == u'*' ? prev[0] : 0;
    // Entry k stands for the first k text units; a star extends from k minus 1 in its row or keeps
    // the row before. Example: "ab" against "a*" gives 0 1 0 after a, then 0 1 1.
    for (int k = 1; k <= n; ++k) {
      if (p == u'*') {
        next[k] = next[k - 1] || prev[k];
      } else if (p == u'?') {
        next[k] = prev[k - 1];
      } else {
        next[k] = prev[k - 1] && t[k - 1] == p;
      }
    }
    prev.swap(next);
  }
  return prev[n] != 0;
}

bool Wildcard::matchAny(const String& text, const Array<String>& patterns) {
  for (const String& pattern : patterns)
    if (match(text, pattern)) return true;
  return false;
}

}  // namespace core
}  // namespace gt
