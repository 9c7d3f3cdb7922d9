/*
 * Builds the exceptions an Any throws on a strict read as the wrong type, with a fixed message or
 * one naming both types.
 */
#include "core/lang/BadAnyCastException.h"

namespace gt {
namespace core {

BadAnyCastException::BadAnyCastException() : Exception(u"BadAnyCastException") {}

BadAnyCastException::BadAnyCastException(const Type& source, const Type& target)
    : Exception(u"BadAnyCastException. Can not cast " + source.getName() + u" to " +
                target.getName()) {}

BadAnyCastException::~BadAnyCastException() = default;

}  // namespace core
}  // namespace gt
