#include "capture/OutputFiles.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display/Console.h"
#include "display/Palette.h"

namespace whorls::capture {

namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Beside the final file, so that the rename stays on one file system.
std::string temporaryPathFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".partial";
}

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<std::uint8_t> encodePagePng(const PageMemory::Page& page) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendToVector, nullptr);
  png_set_IHDR(png, info, PageMemory::kWidth, PageMemory::kHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  for (int i = 0; i < 16; ++i)
    colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
  png_set_PLTE(png, info, colours, 16);
  png_write_info(png, info);
  for (int row = 0; row < PageMemory::kHeight; ++row) {
    png_write_row(png, page.data() + row * PageMemory::kWidth);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool prepareFolder(const std::string& path, std::string& error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT || ::mkdir(path.c_str(), 0777) != 0) {
      error = "cannot create output folder '" + path + "': " + std::strerror(errno);
      return false;
    }
  } else if (!S_ISDIR(status.st_mode)) {
    error = "'" + path + "' is not a folder";
    return false;
  }
  if (::access(path.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write into '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

bool checkFileTarget(const std::string& path, std::string& error) {
  struct stat status {};
  if (path.empty() || path.back() == '/' ||
      (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
    error = "'" + path + "' is a folder, not a file name";
    return false;
  }
  const std::string folder = folderOf(path);
  if (::stat(folder.c_str(), &status) != 0) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = "cannot write '" + path + "': '" + folder + "' is not a folder";
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write into '" + folder + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

void OutputFiles::add(std::string path, std::vector<std::uint8_t> bytes) {
  files_.push_back({std::move(path), std::move(bytes)});
}

void OutputFiles::add(std::string path, const std::string& text) {
  files_.push_back({std::move(path), std::vector<std::uint8_t>(text.begin(), text.end())});
}

bool OutputFiles::commit(std::string& error) {
  std::vector<std::string> written;
  auto discard = [&] {
    for (const std::string& temporary : written)
      ::unlink(temporary.c_str());
  };
  for (const File& file : files_) {
    const std::string temporary = temporaryPathFor(file.path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = "cannot write '" + temporary + "': " + std::strerror(errno);
      discard();
      return false;
    }
    written.push_back(temporary);
    const bool ok = file.bytes.empty() ||
                    writeAll(fd, std::string_view(reinterpret_cast<const char*>(file.bytes.data()),
                                                  file.bytes.size()));
    if (::close(fd) != 0 || !ok) {
      error = "cannot write '" + temporary + "': " + std::strerror(errno);
      discard();
      return false;
    }
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (::rename(written[i].c_str(), files_[i].path.c_str()) != 0) {
      error =
          "cannot rename '" + written[i] + "' to '" + files_[i].path + "': " + std::strerror(errno);
      discard();
      return false;
    }
  }
  return true;
}

}  // namespace whorls::capture
