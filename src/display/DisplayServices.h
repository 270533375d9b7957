#pragma once
#include <cstdint>

#include "display/Console.h"
#include "display/Display.h"
#include "display/DisplayObserver.h"
#include "display/KeyQueue.h"
#include "display/PageMemory.h"
#include "display/Platform.h"
#include "display/WorldWindow.h"

namespace whorls {

// The display services behind the Display interface: page memory, the world window and
// plotting, the console and the key polls. The backend only presents and waits.
class DisplayServices final : public Display {
 public:
  DisplayServices(Platform& platform, KeyQueue& keys, const ConsoleStreams& streams);

  // At most one observer; it sees every call, including calls that change nothing.
  void setObserver(DisplayObserver* observer) { observer_ = observer; }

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

  KeyString takeQueuedKey();
  KeyString readRedirectedByte();
  [[noreturn]] void leave(int exitStatus);
  [[noreturn]] void illegalFunctionCall();

  Platform& platform_;
  KeyQueue& keys_;
  ConsoleStreams streams_;
  Console console_;
  DisplayObserver* observer_ = nullptr;

  PageMemory pages_;
  WorldWindow window_;
  bool pageMode_ = false;
  bool ended_ = false;
  int drawPage_ = 0;
  int foregroundColor_ = 7;
  long polls_ = 0;
};

}  // namespace whorls
