#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "display/PageMemory.h"

namespace whorls::capture {

// A PNG of one page: 320 x 200, 8-bit indexed, with the 16 palette colours as its palette, so
// each pixel's index is its colour index.
std::vector<std::uint8_t> encodePagePng(const PageMemory::Page& page);

// Writes a set of files into one folder all or nothing: each goes to a hidden temporary file
// first, and only when every one is written are they renamed into place.
class OutputFolder {
 public:
  explicit OutputFolder(std::string path) : path_(std::move(path)) {}

  // Creates the folder if it does not exist yet; false, with a message, if it cannot be used.
  bool prepare(std::string& error) const;
  void add(std::string name, std::vector<std::uint8_t> bytes);
  void add(std::string name, const std::string& text);
  bool commit(std::string& error);

 private:
  struct File {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::string path_;
  std::vector<File> files_;
};

}  // namespace whorls::capture
