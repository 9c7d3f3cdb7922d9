/*
 * Collects every argument into a key-to-value dictionary, refusing at the first repeated key, then
 * reads the known keys out of it.
 */
#include "upgrader/logic/UpgradeSettings.h"

#include "core/lang/Dictionary.h"

namespace webtask {

using gt::core::String;

UpgradeSettings UpgradeSettings::parse(const gt::core::Strings& args, const String& defaultDir) {
  gt::core::Dictionary<String> values;
  for (const String& arg : args) {
    const int eq = arg.indexOf(u'=');
    // An argument without "=" is a key with an empty value, so "-dir" alone counts as given and a
    // later "-dir=x" is refused as a repeat.
    const String key = eq < 0 ? arg : arg.left(eq);
    if (values.find(key)) {
      UpgradeSettings refused;
      refused.dir = defaultDir;
      refused.error = u"参数重复: " + key;
      return refused;
    }
    // Everything after the first "=" is kept, so "-caption=a=b" gives "a=b".
    values[key] = eq < 0 ? String() : arg.mid(eq + 1, arg.length() - eq - 1);
  }
  auto get = [&values](const char16_t* key) {
    const String* v = values.find(String(key));
    return v ? *v : String();
  };
  UpgradeSettings s;
  s.action = get(u"-action");
  s.caption = get(u"-caption");
  s.upgradeUrl = get(u"-upgrade-url");
  s.manualUrl = get(u"-manu-url");
  s.dir = get(u"-dir");
  s.runBeforeInstall = get(u"-run-before-install");
  s.runAfterInstall = get(u"-run-after-install");
  s.runSkip = get(u"-run-skip");
  // Both a missing -dir and "-dir=" fall back to defaultDir.
  if (s.dir.isEmpty()) s.dir = defaultDir;
  return s;
}

}  // namespace webtask
