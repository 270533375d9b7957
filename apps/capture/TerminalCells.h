#pragma once
#include <string>
#include <string_view>

#include "display/PageMemory.h"
#include "display/Result.h"
#include "platform/terminal/pictures/BraillePicture.h"
#include "platform/terminal/pictures/TerminalPicture.h"

namespace whorls::capture {

// The largest terminal side the cell dump takes: a dump is text of every cell of the screen.
constexpr int kMaxTerminalCellsSide = 1000;

// "COLUMNSxROWS", each a whole number from 1 to kMaxTerminalCellsSide.
Result<TerminalSize> parseTerminalSize(std::string_view text);

// "cells-COLUMNSxROWS.txt", the file of a cell dump in OUTDIR.
std::string cellsFileName(TerminalSize size);

// "braille-COLUMNSxROWS.txt", the file of a braille cell dump in OUTDIR.
std::string brailleFileName(TerminalSize size);

// The terminal screen of `size` as the terminal picture shows each playback page (1 to 6):
//   terminal COLUMNSxROWS
//   page N            (for N = 1 to 6)
//   ROWS lines of COLUMNS cells, each cell two hex digits: its upper colour, its lower colour
// The cells around the picture are black (00).
std::string terminalCellsText(const PageMemory& pages, TerminalSize size);

// The terminal screen of `size` as the braille picture shows each playback page (1 to 6):
//   braille COLUMNSxROWS
//   page N            (for N = 1 to 6)
//   ROWS lines of COLUMNS characters in UTF-8: each cell's braille pattern, or a space
//   ROWS lines of COLUMNS hex digits: each cell's foreground colour index (0 for a space)
// Every cell is on black, the cells around the picture spaces.
std::string brailleCellsText(const PageMemory& pages, TerminalSize size);

}  // namespace whorls::capture
