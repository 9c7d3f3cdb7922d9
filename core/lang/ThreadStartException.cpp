/*
 * Exception carrying one fixed message for a thread the system would not start.
 */
#include "core/lang/ThreadStartException.h"

namespace gt {
namespace core {

ThreadStartException::ThreadStartException() : Exception(u"Can not start the thread.") {}

ThreadStartException::~ThreadStartException() = default;

}  // namespace core
}  // namespace gt
