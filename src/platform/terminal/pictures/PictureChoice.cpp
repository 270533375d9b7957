/*
 * Decides how the page is drawn, from an environment value, the locale, the terminal's name and
 * what it reports about itself. The string functions turn the variables into a request and a UTF-8
 * verdict, and choosePicture() combines these with the terminal's size. It tries kitty, then
 * sixel, then text, and an image that does not fit falls through to the next kind allowed. None of
 * the functions keeps state.
 */
#include "platform/terminal/pictures/PictureChoice.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace whorls {

namespace {

struct NamedRequest {
  std::string_view name;
  PictureRequest request;
};
constexpr std::array<NamedRequest, 5> kRequests = {{{"images", PictureRequest::Images},
                                                    {"sixel", PictureRequest::Sixel},
                                                    {"kitty", PictureRequest::Kitty},
                                                    {"braille", PictureRequest::Braille},
                                                    {"halfblocks", PictureRequest::HalfBlocks}}};

// Case and hyphens are ignored, so "en_US.UTF-8" and "en_US.utf8" both match.
bool namesUtf8(std::string_view value) {
  std::string lowered;
  for (char c : value)
    if (c != '-') lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered.find("utf8") != std::string::npos;
}

bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

Result<PictureRequest> pictureRequestNamed(const char* value) {
  if (value == nullptr || *value == '\0') return PictureRequest::Automatic;
  // The match is exact, case included: "Sixel" gives the failure below.
  for (const NamedRequest& named : kRequests)
    if (named.name == value) return named.request;
  return Result<PictureRequest>::failure(
      std::string(kPictureVariable) + "=" + value +
      " is none of images, sixel, kitty, braille, halfblocks; choosing by the terminal");
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  // The first non-empty variable decides even when it says no: LC_ALL=C with LANG=en_US.UTF-8 is
  // not UTF-8.
  for (const char* value : {lcAll, lcCtype, lang})
    if (value != nullptr && *value != '\0') return namesUtf8(value);
  return false;
}

bool terminalAlwaysTakesUtf8(const char* term) {
  if (term == nullptr) return false;
  const std::string_view name(term);
  // Compared as prefixes, so that variants such as "foot-extra" match too.
  for (std::string_view known : {"xterm-kitty", "foot", "alacritty", "wezterm", "xterm-ghostty"})
    if (startsWith(name, known)) return true;
  return false;
}

Result<TextPictures> textPicturesFor(const char* lcAll, const char* lcCtype, const char* lang,
                                     const char* term) {
  const bool utf8 = localeIsUtf8(lcAll, lcCtype, lang);
  if (!utf8 && !terminalAlwaysTakesUtf8(term)) {
    return Result<TextPictures>::failure("the locale is not UTF-8 (LANG=C.UTF-8 would do)");
  }
  // A known terminal in a C locale succeeds with braille false, which leaves it half blocks.
  return TextPictures{utf8};
}

PictureChoice choosePicture(PictureRequest request, const TerminalAbilities& abilities,
                            TerminalSize terminal, CellPixels cell, bool utf8Locale,
                            bool brailleFont) {
  const bool anyImage = request == PictureRequest::Automatic || request == PictureRequest::Images;
  if (anyImage || request == PictureRequest::Kitty) {
    // Asking for kitty by name overrides what the terminal reported, but not the size check:
    // without a layout the choice goes on to the text pictures.
    if (abilities.kitty || request == PictureRequest::Kitty) {
      if (auto layout = layoutImage(terminal, cell, 0, 0))
        return {TerminalPictureMode::Kitty, layout};
    }
  }
  if (anyImage || request == PictureRequest::Sixel) {
    if (abilities.sixel || request == PictureRequest::Sixel) {
      if (auto layout =
              layoutImage(terminal, cell, abilities.sixelMaxWidth, abilities.sixelMaxHeight))
        return {TerminalPictureMode::Sixel, layout};
    }
  }
  if (!utf8Locale || request == PictureRequest::HalfBlocks) return {};
  // A half block shows two pixels, one above the other, so 320 x 100 cells hold the whole 320 x
  // 200 page.
  const bool everyPixel = terminal.columns >= 320 && terminal.rows >= 100;
  // A request for braille skips the size and font conditions, though not the locale check above.
  if (request == PictureRequest::Braille || (!everyPixel && brailleFont))
    return {TerminalPictureMode::Braille, {}};
  return {};
}

}  // namespace whorls
