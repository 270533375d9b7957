#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "display/PageMemory.h"

namespace whorls::capture {

// A PNG of one page: 320 x 200, 8-bit indexed, with the 16 palette colours as its palette, so
// each pixel's index is its colour index.
std::vector<std::uint8_t> encodePagePng(const PageMemory::Page& page);

std::string joinPath(const std::string& folder, const std::string& name);

// Creates the folder if it does not exist yet; false, with a message, if it cannot be used.
bool prepareFolder(const std::string& path, std::string& error);

// False, with a message, if a file could not be written at `path`: its folder is missing or is
// not writable, or the path names a folder. Checked before a run, so that a long run does not
// end in a write that was bound to fail.
bool checkFileTarget(const std::string& path, std::string& error);

// Writes a set of files all or nothing: each goes to a hidden temporary file beside its final
// path first, and only when every one is written are they renamed into place.
class OutputFiles {
 public:
  void add(std::string path, std::vector<std::uint8_t> bytes);
  void add(std::string path, const std::string& text);
  bool commit(std::string& error);

 private:
  struct File {
    std::string path;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<File> files_;
};

}  // namespace whorls::capture
