#pragma once
#include <optional>
#include <string>

#include "display/Result.h"
#include "platform/terminal/TerminalQuery.h"
#include "platform/terminal/pictures/ImageLayout.h"
#include "platform/terminal/pictures/PictureOutput.h"
#include "platform/terminal/pictures/TerminalPicture.h"

namespace whorls {

// What the user asked for in WHORLS_TERMINAL_PICTURE (kPictureVariable); Automatic when it is
// not set.
enum class PictureRequest { Automatic, Images, Sixel, Kitty, Braille, HalfBlocks };
inline constexpr const char* kPictureVariable = "WHORLS_TERMINAL_PICTURE";

// The request a value names ("images", "sixel", "kitty", "braille", "halfblocks"), or a message
// that lists them. Null or empty is Automatic.
Result<PictureRequest> pictureRequestNamed(const char* value);

// Whether the locale's characters are UTF-8, by the variables that decide it (LC_ALL, LC_CTYPE,
// LANG, the first one set), and whether a terminal named by TERM takes UTF-8 whatever the locale.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
bool terminalAlwaysTakesUtf8(const char* term);

// Which of the text pictures, both UTF-8, the terminal can be given. Braille needs a UTF-8
// locale (its glyphs are in fewer fonts, and a terminal taken to take UTF-8 without one is only
// trusted with half blocks); half blocks need one too, or a terminal known to take UTF-8
// whatever the locale. The text pictures are what is shown until the terminal says it shows
// images, so without half blocks there is no picture: the failure says why.
struct TextPictures {
  bool braille = false;
};
Result<TextPictures> textPicturesFor(const char* lcAll, const char* lcCtype, const char* lang,
                                     const char* term);

struct PictureChoice {
  TerminalPictureMode mode = TerminalPictureMode::HalfBlocks;
  std::optional<ImageLayout> image;  // for Sixel and Kitty
  friend bool operator==(const PictureChoice&, const PictureChoice&) = default;
};

// Images where the terminal has said it shows them (or the user says so) and at least scale 1
// fits, kitty's exact colours before sixel's percents; else braille where the terminal has too
// few cells for a half block per pixel, half blocks otherwise. Braille needs a UTF-8 locale (its
// glyphs are in fewer fonts, and a terminal taken to take UTF-8 without one is only trusted with
// half blocks), and is chosen by itself only where the font is likely to have it (`brailleFont`:
// not on the Linux console, whose fonts lack it; asked for, it is drawn there too). `cell`
// comes from the terminal's size in pixels, or its answer, or is 0.
PictureChoice choosePicture(PictureRequest request, const TerminalAbilities& abilities,
                            TerminalSize terminal, CellPixels cell, bool utf8Locale,
                            bool brailleFont = true);

}  // namespace whorls
