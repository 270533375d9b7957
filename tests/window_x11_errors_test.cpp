#include <gtest/gtest.h>

#include "platform/window/X11Support.h"

// After the test framework: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

namespace whorls {
namespace {

int errorsPassedOn = 0;
unsigned char lastErrorPassedOn = 0;

int countingHandler(Display*, XErrorEvent* error) {
  ++errorsPassedOn;
  lastErrorPassedOn = error->error_code;
  return 0;
}

using ErrorHandler = int (*)(Display*, XErrorEvent*);

// The handler Xlib would call now, left in place.
ErrorHandler currentHandler() {
  const ErrorHandler current = XSetErrorHandler(nullptr);
  XSetErrorHandler(current);
  return current;
}

int deliver(unsigned char errorCode) {
  XErrorEvent error{};
  error.type = 0;
  error.error_code = errorCode;
  error.request_code = 25;  // X_SendEvent, as SDL's wake-up message
  error.resourceid = 0x20000c;
  return currentHandler()(nullptr, &error);
}

TEST(X11Errors, OnlyBadWindowIsDroppedAndTheRestReachTheEarlierHandler) {
  const ErrorHandler before = XSetErrorHandler(countingHandler);
  ASSERT_TRUE(dropErrorsOnDestroyedWindows());
  EXPECT_NE(currentHandler(), countingHandler);
  // Installing twice must not chain the handler to itself.
  ASSERT_TRUE(dropErrorsOnDestroyedWindows());

  struct Case {
    unsigned char errorCode;
    bool passedOn;
  };
  for (const Case& c : {Case{BadWindow, false}, Case{BadValue, true}, Case{BadMatch, true},
                        Case{BadDrawable, true}, Case{BadAlloc, true}}) {
    SCOPED_TRACE(static_cast<int>(c.errorCode));
    const int passedBefore = errorsPassedOn;
    EXPECT_EQ(deliver(c.errorCode), 0);
    EXPECT_EQ(errorsPassedOn - passedBefore, c.passedOn ? 1 : 0);
    if (c.passedOn) {
      EXPECT_EQ(lastErrorPassedOn, c.errorCode);
    }
  }
  XSetErrorHandler(before);
}

}  // namespace
}  // namespace whorls
