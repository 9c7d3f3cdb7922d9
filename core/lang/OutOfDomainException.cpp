/*
 * Builds the OutOfDomainException messages, formatting the number with String::valueOf, and passes
 * them to Exception.
 */
#include "core/lang/OutOfDomainException.h"

namespace gt {
namespace core {

OutOfDomainException::OutOfDomainException() : Exception(u"OutOfDomainException") {}

OutOfDomainException::OutOfDomainException(int value)
    : Exception(u"OutOfDomainException. Integer value '" + String::valueOf(value) +
                u"' out of domain.") {}

// Without this overload a double argument would convert to int, so 2.5 would read '2'.
OutOfDomainException::OutOfDomainException(double value)
    : Exception(u"OutOfDomainException. Double value '" + String::valueOf(value) +
                u"' out of domain.") {}

OutOfDomainException::~OutOfDomainException() = default;

}  // namespace core
}  // namespace gt
