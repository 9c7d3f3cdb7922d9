#pragma once
// A request body together with its content type, as handed to WebClient::request.

#include "core/lang/Binary.h"
#include "core/lang/String.h"

namespace gt {
namespace util {

class WebContent {
 public:
  WebContent() = default;
  WebContent(const core::String& contentType, const core::Binary& body)
      : type(contentType), data(body) {}
  virtual ~WebContent() = default;

  core::String type;
  core::Binary data;
};

}  // namespace util
}  // namespace gt
