#pragma once
#include <chrono>
#include <string_view>

#include "display/Platform.h"
#include "display/Result.h"

namespace whorls {

// The drawing slowed down so that it lasts about a given time and the figure can be watched as
// it grows: a screen wrapped so that each key poll of the drawing (one per batch) waits for its
// share of that time. The calls the animation makes and the pages it leaves are those of the
// drawing at full speed; only the time between them changes. The playback is not touched.
class PacedDrawing final : public Platform {
 public:
  static constexpr std::chrono::seconds kShortest{1};
  static constexpr std::chrono::seconds kLongest{600};

  // `batches`: how many key polls the whole drawing makes.
  PacedDrawing(Platform& screen, std::chrono::milliseconds length, long batches)
      : screen_(screen), length_(length), batches_(batches) {}

  // A length in seconds as a user writes it ("6", "2.5"), from kShortest to kLongest.
  static Result<std::chrono::milliseconds> parseLength(std::string_view seconds);

  void enterPageMode(const PageMemory& pages) override;
  void leavePageMode() override { screen_.leavePageMode(); }
  UserRequest poll() override;
  UserRequest hold(Clock::time_point deadline) override;
  UserRequest awaitInput(sys::Stream input) override { return screen_.awaitInput(input); }
  UserRequest pause(Clock::time_point until) override { return screen_.pause(until); }
  void showStatus(const ScreenStatus& status) override { screen_.showStatus(status); }

 private:
  Platform& screen_;
  Clock::duration length_;
  long batches_;
  bool drawing_ = false;
  long batch_ = 0;
  Clock::time_point start_{};
};

}  // namespace whorls
