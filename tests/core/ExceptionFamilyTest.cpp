// The message texts of the exception family: callers log and show them, so they must be exact.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/lang/BadVariantCastException.h"
#include "core/lang/InvalidCastException.h"
#include "core/lang/NotSupportException.h"
#include "core/lang/OutOfDomainException.h"
#include "core/lang/ThreadStartException.h"
#include "core/lang/Type.h"

using namespace gt::core;

// Each case builds one constructor form of an exception and gives the exact message it must report
// and the type name its to-text form must contain. Every object is held as a shared pointer to the
// base, so the calls below go through the base type. Doubles print with up to 15 significant
// digits, so 1.0 / 3 gives '0.333333333333333' while 0.1 stays '0.1'.
TEST(ExceptionFamily, MessagesAreExact) {
  struct Case {
    std::shared_ptr<Exception> e;
    const char16_t* message;
    const char* typeName;
  } cases[] = {
      {std::make_shared<NotSupportException>(), u"NotSupportException", "NotSupportException"},
      {std::make_shared<NotSupportException>(String(u"压缩")),
       u"NotSupportException. '压缩' is not supported.", "NotSupportException"},
      {std::make_shared<InvalidCastException>(), u"InvalidCastException", "InvalidCastException"},
      {std::make_shared<InvalidCastException>(Type::of<int>()),
       u"InvalidCastException. Invalid cast to 'int'.", "InvalidCastException"},
      {std::make_shared<OutOfDomainException>(), u"OutOfDomainException", "OutOfDomainException"},
      {std::make_shared<OutOfDomainException>(-42),
       u"OutOfDomainException. Integer value '-42' out of domain.", "OutOfDomainException"},
      {std::make_shared<OutOfDomainException>(0.1),
       u"OutOfDomainException. Double value '0.1' out of domain.", "OutOfDomainException"},
      {std::make_shared<OutOfDomainException>(1.0 / 3),
       u"OutOfDomainException. Double value '0.333333333333333' out of domain.",
       "OutOfDomainException"},
      {std::make_shared<BadVariantCastException>(), u"BadVariantCastException",
       "BadVariantCastException"},
      {std::make_shared<ThreadStartException>(), u"Can not start the thread.",
       "ThreadStartException"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e->getMessage(), String(c.message));
    // To-text names the dynamic type, reached here through the base.
    const std::string text = c.e->toString().toStdString();
    // rfind with start position 0 can only match at the very beginning, so this checks the prefix.
    // The last check compares the tail of the text, taken at the message's length, with the
    // message itself.
    EXPECT_EQ(text.rfind("[GT Exception: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.typeName), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - c.e->getMessage().toStdString().size()),
              c.e->getMessage().toStdString());
  }
}

// The derived type is thrown by value and caught by base reference, so what() must still give the
// derived message. The handler returns, so FAIL is reached only when no handler ran.
TEST(ExceptionFamily, CaughtThroughTheBase) {
  try {
    throw NotSupportException(String(u"x"));
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "NotSupportException. 'x' is not supported.");
    return;
  }
  FAIL() << "not caught as Exception";
}
