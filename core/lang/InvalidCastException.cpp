/*
 * Builds the exception's message text, with the second constructor naming the target type through
 * Type::getName. The message goes to the Exception base, which also keeps it for what().
 */
#include "core/lang/InvalidCastException.h"

namespace gt {
namespace core {

InvalidCastException::InvalidCastException() : Exception(u"InvalidCastException") {}

InvalidCastException::InvalidCastException(const Type& target)
    : Exception(u"InvalidCastException. Invalid cast to '" + target.getName() + u"'.") {}

InvalidCastException::~InvalidCastException() = default;

}  // namespace core
}  // namespace gt
