#pragma once
#include <array>
#include <memory>

#include "platform/terminal/TerminalQuery.h"
#include "platform/terminal/TerminalWriter.h"
#include "platform/terminal/pictures/PictureChoice.h"
#include "platform/terminal/pictures/PictureOutput.h"

namespace whorls {

// The four pictures a terminal can be given, each set up once (no frame and no change of
// picture allocates), all writing to one sink, and the choice between them as the terminal's
// size and answers change.
class TerminalPictures {
 public:
  struct Settings {
    PictureRequest request = PictureRequest::Automatic;
    TextPictures text;
    bool brailleFont = true;  // see choosePicture()
  };
  TerminalPictures(const Settings& settings, ColourMode colours, ByteSink& sink);
  ~TerminalPictures();
  TerminalPictures(const TerminalPictures&) = delete;
  TerminalPictures& operator=(const TerminalPictures&) = delete;

  struct Chosen {
    PictureOutput& picture;
    bool changed;  // another picture, or the same at another size or place, than the last one
  };
  // The best picture for the terminal as it is now (choosePicture()), sized to it. The picture
  // chosen before is withdrawn when another takes its place.
  Chosen choose(const TerminalAbilities& abilities, TerminalSize terminal, CellPixels cell);

 private:
  Settings settings_;
  std::array<std::unique_ptr<PictureOutput>, 4> outputs_;  // by TerminalPictureMode
  PictureChoice choice_;
  TerminalSize terminal_;
  bool chosen_ = false;
};

}  // namespace whorls
