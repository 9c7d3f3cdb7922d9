/*
 * Gives the variant cast exception its fixed message and an out-of-line destructor.
 */
#include "core/lang/BadVariantCastException.h"

namespace gt {
namespace core {

BadVariantCastException::BadVariantCastException() : Exception(u"BadVariantCastException") {}

BadVariantCastException::~BadVariantCastException() = default;

}  // namespace core
}  // namespace gt
