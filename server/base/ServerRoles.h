#pragma once
// Which parts of the service one vantorel-server process runs: the web API, the download files,
// the tunnel, any subset (all three by default, as on one machine). Plain values.

#include "core/lang/String.h"

namespace gt {
namespace server {

struct ServerRoles {
  bool api = true;
  bool files = true;
  bool tunnel = true;

  // "api,files,tunnel" or any non-empty subset; false with a message for an unknown or repeated
  // name.
  static bool parse(const core::String& text, ServerRoles* out, core::String* error);
  bool all() const { return api && files && tunnel; }
};

}  // namespace server
}  // namespace gt
