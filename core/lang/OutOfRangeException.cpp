/*
 * Builds the OutOfRangeException messages and passes them to Exception; index 5 with size 3 reads
 * "OutOfRangeException. Index 5 out of range [0, 3)".
 */
#include "core/lang/OutOfRangeException.h"

namespace gt {
namespace core {

OutOfRangeException::OutOfRangeException() : Exception(u"OutOfRangeException") {}

OutOfRangeException::OutOfRangeException(int index, int size)
    : Exception(u"OutOfRangeException. Index " + String::valueOf(index) + u" out of range [0, " +
                String::valueOf(size) + u")") {}

OutOfRangeException::~OutOfRangeException() = default;

}  // namespace core
}  // namespace gt
