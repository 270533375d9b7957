#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "display/AnimationDisplay.h"
#include "display/Console.h"
#include "display/DisplayObserver.h"
#include "display/KeySource.h"
#include "display/PageMemory.h"
#include "display/Platform.h"
#include "display/WorldWindow.h"

namespace whorls {

// The display services behind AnimationDisplay: page memory, the world window and plotting, the
// console and the key polls. The backend is called at the polls and holds only, to take in what
// the user did and to present; the keys come from one KeySource.
class DisplayServices final : public AnimationDisplay {
 public:
  DisplayServices(Platform& platform, KeySource& keys, const ConsoleStreams& streams);

  // Observers see every call, including calls that change nothing, in the order added. Added at
  // start-up only.
  void addObserver(DisplayObserver* observer) { observers_.push_back(observer); }
  // A line for standard error that the console's clear at the start must not wipe out.
  void addNotice(std::string line) { console_.addNotice(std::move(line)); }

  void printLine(std::string_view text) override;
  void clearDrawPage() override;
  void selectPages(int drawPage, int shownPage) override;
  void copyPage(int source, int destination) override;
  void setForeground(int colour) override;
  void setWorldWindow(float x1, float y1, float x2, float y2) override;
  void plotPoint(float x, float y, int colour) override;
  KeyString pollKey() override;
  void holdSteps(long steps) override;
  [[noreturn]] void endProgram() override;

  bool inPageMode() const { return pageMode_; }
  int drawPage() const { return drawPage_; }
  int shownPage() const { return pages_.shownPage(); }
  int foregroundColor() const { return foregroundColor_; }
  const PageMemory& pages() const { return pages_; }
  const WorldWindow& window() const { return window_; }

 private:
  static constexpr std::uint8_t kBackgroundColor = 0;
  static constexpr int kPageModeForeground = 15;

  template <typename Hook>
  void notify(Hook hook) {
    for (DisplayObserver* observer : observers_)
      hook(*observer);
  }
  [[noreturn]] void leave(int exitStatus);
  [[noreturn]] void fail(const std::string& message);
  [[noreturn]] void illegalFunctionCall();

  Platform& platform_;
  KeySource& keys_;
  Console console_;
  std::vector<DisplayObserver*> observers_;

  PageMemory pages_;
  WorldWindow window_;
  bool pageMode_ = false;
  bool ended_ = false;
  int drawPage_ = 0;
  int foregroundColor_ = 7;
  long polls_ = 0;
  long statusSteps_ = 0;  // the hold length the screen was last told of
};

}  // namespace whorls
