#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/PageMemory.h"
#include "display/Result.h"
#include "system/Files.h"

namespace whorls::capture {

std::string joinPath(const std::string& folder, const std::string& name);

// A binary PGM of one page: 320 x 200, maximum value 15, each pixel's grey level its colour
// index. Needs no library, so that every build can write its pages.
std::vector<std::uint8_t> encodePagePgm(const PageMemory::Page& page);

// The names the capture gives its own files in OUTDIR: pageN.png (or .pgm), pageN-1600x1200.png,
// trace.txt, cells-COLUMNSxROWS.txt and braille-COLUMNSxROWS.txt.
bool isCaptureFileName(std::string_view name);

// Where an output goes, settled before the run: the real path of the folder it goes into
// (symbolic links and dot components resolved) and its name there. Two outputs are one file
// exactly when their places are equal.
struct Place {
  std::string folder;
  std::string name;
  std::string path() const { return joinPath(folder, name); }
  bool operator==(const Place&) const = default;
};

// What a run is asked to write: the output folder with the names of the files that go into it,
// and the files of their own (the GIFs), each by the option that names it.
struct OutputRequest {
  std::optional<std::string> folder;
  std::vector<std::string> folderFiles;
  struct File {
    std::string option;
    std::string path;
  };
  std::vector<File> files;
};

struct OutputPlan {
  struct Folder {
    std::string given;
    Place place;
    std::vector<std::string> names;  // the capture's own files in it (the GIFs say if they are)
  };
  struct File {
    std::string option;
    std::string given;
    Place place;
    bool inFolder = false;  // then it is written into the folder, as place.name
  };
  std::optional<Folder> folder;
  std::vector<File> files;
};

// Resolves every output. Fails if the folder that one goes into does not exist or is not a
// folder, if a name cannot be replaced as the output it is for (a file name that ends in '/',
// "." or "..", a folder named "." or "..", or "/"), or if two files are asked for by one option.
Result<OutputPlan> planOutputs(const OutputRequest& request);

// Fails if two outputs are one file, or if a GIF that goes into OUTDIR takes a name of the
// capture's own (which a later run would remove with the folder's old contents).
Status findClashes(const OutputPlan& plan);

// Fails unless every target can be replaced without losing anything that is not the capture's:
// OUTDIR is absent, or a real folder (not a symbolic link) that holds nothing but regular files
// of the capture's names and of the GIFs it is asked to put there; every other file is absent or
// a regular file (not a folder, a device, a FIFO or a symbolic link).
Status checkTargets(const OutputPlan& plan);

// Writes a plan's files all or nothing. The new OUTDIR is built in a fresh folder beside the old
// one (".NAME.new-XXXXXX" in the same parent) and every other file in a fresh file beside its
// target, each made exclusively, so that no planted link is ever followed. When every
// one is complete they are swapped into place, and the old folder's contents removed.
class OutputFiles {
 public:
  explicit OutputFiles(OutputPlan plan);
  // Removes every temporary that is left.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Before the run: makes the new folder and the temporaries of the other files, and registers
  // them for removal by an ending signal (system/EndingSignals.h).
  Status begin();
  // A file in the new folder for writing while the run goes; it stays open, and this object's,
  // until commit() or the end.
  Result<sys::NewFile*> openInFolder(const std::string& name);
  // The contents of `name` in the folder, and of the file that `option` asks for.
  void addToFolder(const std::string& name, std::vector<std::uint8_t> bytes);
  void addFile(const std::string& option, std::vector<std::uint8_t> bytes);

  // With the ending signals blocked: writes every file, checks the targets again, and puts
  // everything in place; on any failure nothing is changed and the temporaries are removed.
  Status commit();

 private:
  struct FolderFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  struct Streamed {
    std::string name;
    std::unique_ptr<sys::NewFile> file;  // stays where the caller was given it
  };
  struct Outside {
    std::size_t file;  // in plan_.files
    std::string temporary;
    sys::NewFile output;
    std::vector<std::uint8_t> bytes;
  };
  // One replacement made by commit(), to be undone if a later one fails.
  struct Swap {
    enum class How { Exchanged, Renamed, MovedAside };
    How how;
    bool folder;
    std::string temporary;  // where the new one was, and after an exchange the old one is
    std::string target;
    std::string aside;  // where the old one went, for MovedAside
  };

  Status writeFiles();
  Status install();
  Result<Swap> swapIn(const std::string& temporary, const std::string& target, bool folder);
  void undo(const Swap& swap);
  Status removeOld(const Swap& swap);
  void removeTemporaries();

  OutputPlan plan_;
  sys::FolderPermissions folderPermissions_;
  std::string newFolder_;  // empty when none was made, or once it is OUTDIR
  std::vector<std::string> madeInFolder_;
  std::vector<FolderFile> folderFiles_;
  std::vector<Streamed> streamed_;
  std::vector<Outside> outside_;
};

}  // namespace whorls::capture
