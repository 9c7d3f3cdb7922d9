/*
 * Builds the two NotSupportException messages by joining text and passes them to Exception; the
 * class keeps no state of its own.
 */
#include "core/lang/NotSupportException.h"

namespace gt {
namespace core {

NotSupportException::NotSupportException() : Exception(u"NotSupportException") {}

NotSupportException::NotSupportException(const String& what)
    : Exception(u"NotSupportException. '" + what + u"' is not supported.") {}

NotSupportException::~NotSupportException() = default;

}  // namespace core
}  // namespace gt
