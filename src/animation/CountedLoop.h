#pragma once
#include <type_traits>

#include "numeric/Single.h"

namespace whorls {

// Whether the drawing goes on after a frame advance, or was abandoned for the playback.
enum class Flow { Continue, Abandon };

// A counted loop over a float counter: the limit is stored once before the first pass, the
// counter is tested against it before every pass (so the body may run zero times) and 1 is
// added after each pass. A body that returns Flow can abandon the loop.
template <class Body>
Flow countedLoop(Single& counter, Single first, Single limit, Body&& body) {
  const Single one(1.0f);
  for (counter = first; !(counter > limit); counter = counter + one) {
    if constexpr (std::is_same_v<std::invoke_result_t<Body>, Flow>) {
      if (body() == Flow::Abandon) return Flow::Abandon;
    } else {
      body();
    }
  }
  return Flow::Continue;
}

}  // namespace whorls
