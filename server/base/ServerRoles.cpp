/*
 * Parses a comma-separated --roles value: starting with every role off, it turns on each name it
 * meets and fails with a message on an unknown or repeated name, or when no name turned a role on.
 * out is written only on success, so a failure leaves the caller's value unchanged.
 */
#include "server/base/ServerRoles.h"

#include "core/lang/Strings.h"

namespace gt {
namespace server {

using core::String;

bool ServerRoles::parse(const String& text, ServerRoles* out, String* error) {
  ServerRoles roles;
  roles.api = roles.files = roles.tunnel = false;
  bool any = false;
  for (const String& name : core::Strings(text, u",")) {
    bool* role = name == u"api"      ? &roles.api
                 : name == u"files"  ? &roles.files
                 : name == u"tunnel" ? &roles.tunnel
                                     : nullptr;
    if (!role || *role) {
      *error = u"--roles takes api, files and tunnel, each once, separated by commas, not \"" +
               text + u"\"";
      return false;
    }
    *role = true;
    any = true;
  }
  if (!any) {
    *error = u"--roles needs at least one of api, files and tunnel";
    return false;
  }
  *out = roles;
  return true;
}

}  // namespace server
}  // namespace gt
