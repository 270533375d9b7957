#pragma once
#include <cstdint>
#include <memory>

#include "display/PageMemory.h"
#include "display/Result.h"
#include "platform/terminal/TerminalWriter.h"
#include "platform/terminal/pictures/ImageLayout.h"

namespace whorls {

// The page as an image of the kitty graphics protocol at a whole scale k (320k x 240k pixels,
// mapped as ImageLayout says), shown with its top-left at the cursor, which stays where it is:
// moving it there first, and flushing the sink after, are the caller's. The image goes as a 4-bit
// palette PNG with the exact palette, in quiet mode (the terminal sends no replies). Two image ids
// take turns, and the older image is deleted only after the newer is shown, so the screen never
// shows neither.
//
// All storage is set up once, for scales up to `maxScale`: the page's rows as pixels, the PNG
// writer's and the PNG.
class KittyEncoder {
 public:
  // Ids unlikely to be used by anything else in the same terminal.
  static constexpr std::uint32_t kFirstImageId = 0x77686f1;
  static constexpr std::uint32_t kSecondImageId = 0x77686f2;

  explicit KittyEncoder(ByteSink& sink, int maxScale = kMaxImageScale);
  ~KittyEncoder();
  KittyEncoder(const KittyEncoder&) = delete;
  KittyEncoder& operator=(const KittyEncoder&) = delete;

  // Transmits and shows the page, then deletes the image shown before. On failure (a scale
  // above maxScale, the PNG failing) nothing is written and the shown image stays.
  Status encode(const PageMemory::Page& page, int scale);
  // Deletes every image on the screen, this encoder's and any other.
  void deleteAll();

 private:
  struct PngWork;  // the rows, the writer and the PNG, in storage set up once

  void putBase64(const std::uint8_t* data, std::size_t length);
  void transmit(std::uint32_t id);

  ByteSink& sink_;
  int maxScale_;
  std::unique_ptr<PngWork> work_;
  std::uint32_t shownId_ = 0;  // 0: none of ours is shown
};

}  // namespace whorls
