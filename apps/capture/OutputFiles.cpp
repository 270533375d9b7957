/*
 * Puts a capture's results on the disk so that targets are touched only once everything new is
 * written. planOutputs() resolves the given paths, findClashes() and checkTargets() refuse plans
 * that would overwrite the wrong thing, and begin() makes temporaries beside the targets. During
 * the run the contents are streamed into the new folder or held in memory. commit() then writes
 * what is held, checks the targets again and swaps the new in for the old. If a later swap fails,
 * the earlier ones are undone in reverse order, and the old contents are deleted only after the
 * last swap.
 */
#include "capture/OutputFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>

#include "system/EndingSignals.h"
#include "system/Files.h"
#include "system/Stream.h"

namespace whorls::capture {

using sys::BlockedEndingSignals;
namespace ending_signals = sys::ending_signals;

namespace {

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

Status failure(std::string message) {
  return Status::failure(std::move(message));
}

struct Split {
  std::string folder;
  std::string name;
};

// The loop tests i before lowering it, so the unsigned index can run down to 0 without wrapping.
// npos means that the path is a bare name.
std::size_t lastSeparator(const std::string& path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (sys::isSeparator(path[i])) return i;
  }
  return std::string::npos;
}

Split split(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
  if (slash == std::string::npos) return {".", path};
  // A separator at index 0 is itself the folder: '/a.gif' gives '/' and 'a.gif', while 'out/a.gif'
  // gives 'out' and 'a.gif'.
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

bool endsInSeparator(const std::string& path) {
  return !path.empty() && sys::isSeparator(path.back());
}

// A path that ends in one of these has no name of its own that a temporary could be renamed to.
bool isDotName(const std::string& name) {
  return name.empty() || name == "." || name == "..";
}

// Temporary names carry the target's name, cut so that they stay within NAME_MAX.
std::string temporaryName(const std::string& name, const std::string& kind) {
  return "." + name.substr(0, 200) + kind;
}

// A new temporary's kind carries the process's id, so that a later run can tell one that a
// killed run left behind: ".NAME.new-PID-" and six random letters.
std::string newKind() {
  return ".new-" + std::to_string(sys::processId()) + "-";
}

// The real path of `folder`, which must exist and be a folder, for writing `given` into it.
Result<std::string> realFolder(const std::string& folder, const std::string& given) {
  using R = Result<std::string>;
  auto path = sys::realPath(folder);
  if (!path) return R::failure("cannot write " + quoted(given) + ": " + path.message());
  const auto kind = sys::entryAt(*path);
  if (!kind) return R::failure("cannot write " + quoted(given) + ": " + kind.message());
  if (*kind != sys::EntryKind::Folder) {
    return R::failure("cannot write " + quoted(given) + ": " + quoted(folder) + " is not a folder");
  }
  return *path;
}

// Resolves the parent and not the folder itself, so OUTDIR need not exist yet. Trailing separators
// go first: 'a/out//' becomes the name 'out' in the real path of 'a'. The loop stops at one
// character so that '/' is left to be recognised and refused.
Result<Place> folderPlace(const std::string& given) {
  std::string path = given;
  while (path.size() > 1 && endsInSeparator(path))
    path.pop_back();
  const Split parts = split(path);
  if ((path.size() == 1 && endsInSeparator(path)) || isDotName(parts.name)) {
    return Result<Place>::failure("OUTDIR " + quoted(given) +
                                  " is replaced whole, so it must be given by its own name, not "
                                  "as '/', '.' or '..'");
  }
  auto folder = realFolder(parts.folder, given);
  if (!folder) return Result<Place>::failure(folder.message());
  return Place{*folder, parts.name};
}

// Closes the file whether or not the write succeeds. Messages use shownAs, the path as it was
// given, because the temporary's name would mean nothing to the user.
Status writeAndClose(sys::NewFile& file, const std::vector<std::uint8_t>& bytes,
                     const std::string& shownAs) {
  const bool written =
      bytes.empty() ||
      file.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Saved before the close, which can change errno.
  const int error = errno;
  // On the disk before the rename makes it the file, so that a crash cannot leave it empty.
  Status closed = written ? file.syncAndClose() : (file.close(), Status());
  if (!written) return failure("cannot write " + quoted(shownAs) + ": " + sys::errorText(error));
  if (!closed) return failure("cannot write " + quoted(shownAs) + ": " + closed.message());
  return {};
}

// The process whose id a temporary of `name` in a folder carries, if `entry` is such a name:
// ".NAME.new-PID-" and six letters or digits.
std::optional<long> ownerOfTemporary(const std::string& entry, const std::string& name) {
  // Built by the function that names the temporaries, so a target name cut at 200 characters still
  // matches.
  const std::string prefix = temporaryName(name, ".new-");
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  const std::string_view rest = std::string_view(entry).substr(prefix.size());
  const std::size_t dash = rest.find('-');
  // For '4711-abc123' the dash is at 4 and the size is 11, which is 4 + 7: the dash and six
  // characters. Ten digits are enough for the largest id accepted below, 2147483647.
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || rest.size() != dash + 7)
    return std::nullopt;
  long pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  for (char c : rest.substr(dash + 1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (pid <= 0 || pid > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return pid;
}

// Removes what a killed run left of its temporaries for the target `name` in the folder
// `parent`: a folder (for OUTDIR, with the files the capture writes into it, and nothing else)
// or a regular file (for a GIF), of this program's naming, whose process is gone. Links are
// never followed, and anything else of that name is left alone.
void removeAbandoned(const std::string& parent, const std::string& name, bool folder,
                     const std::vector<std::string>& gifs) {
  const auto entries = sys::folderEntries(parent);
  // This is only tidying up, so a folder that cannot be listed or an entry that cannot be removed
  // is passed over without stopping the new run.
  if (!entries) return;
  for (const std::string& temporary : *entries) {
    const std::optional<long> owner = ownerOfTemporary(temporary, name);
    // A temporary whose process still runs may belong to a capture in progress, so it stays.
    if (!owner || !sys::processIsGone(*owner)) continue;
    const std::string path = joinPath(parent, temporary);
    const auto kind = sys::entryAt(path);
    if (!kind) continue;
    if (!folder) {
      if (*kind == sys::EntryKind::Regular) (void)sys::removeFile(path);
      continue;
    }
    if (*kind != sys::EntryKind::Folder) continue;
    // Fails, leaving it, if anything else is in it.
    (void)sys::removeFolderWith(path, [&](const std::string& file) {
      return isCaptureFileName(file) || std::find(gifs.begin(), gifs.end(), file) != gifs.end();
    });
  }
}

// Decides whether OUTDIR may be replaced whole. An absent one passes. In an existing one each
// entry must be a regular file that has a capture name or is a GIF this plan writes there. A GIF
// left by an earlier run under a name not asked for this time therefore makes the check fail, and
// the message names it.
Status checkFolder(const OutputPlan& plan) {
  const OutputPlan::Folder& folder = *plan.folder;
  const std::string path = folder.place.path();
  const auto kind = sys::entryAt(path);
  if (!kind) return failure("cannot use OUTDIR " + quoted(folder.given) + ": " + kind.message());
  if (*kind == sys::EntryKind::Absent) return {};
  // Refused and not followed, because the swap works on the name: it would replace the link and
  // leave the folder behind it as it was.
  if (*kind == sys::EntryKind::Link) {
    return failure("OUTDIR " + quoted(folder.given) + " is " + sys::describe(*kind) +
                   "; the capture replaces OUTDIR whole, so it must be a folder of its own");
  }
  if (*kind != sys::EntryKind::Folder) return failure(quoted(folder.given) + " is not a folder");
  // A folder its owner made read-only is not replaced behind their back.
  if (Status writable = sys::checkWritableFolder(path); !writable)
    return failure("cannot write into OUTDIR " + quoted(folder.given) + ": " + writable.message());
  std::vector<std::string> gifs;
  for (const OutputPlan::File& file : plan.files) {
    if (file.inFolder) gifs.push_back(file.place.name);
  }
  const auto names = sys::folderEntries(path);
  if (!names) return failure("cannot read OUTDIR " + quoted(folder.given) + ": " + names.message());
  for (const std::string& name : *names) {
    if (!isCaptureFileName(name) && std::find(gifs.begin(), gifs.end(), name) == gifs.end()) {
      return failure(
          quoted(folder.given) + " holds " + quoted(name) +
          ", which is not one of the capture's files; the capture replaces OUTDIR whole, so it "
          "must be new or hold nothing but pageN.png, pageN-1600x1200.png, trace.txt, "
          "cells-COLUMNSxROWS.txt, braille-COLUMNSxROWS.txt and the GIFs asked for there");
    }
    const auto file = sys::entryAt(joinPath(path, name));
    if (!file)
      return failure("cannot use " + quoted(joinPath(folder.given, name)) + ": " + file.message());
    if (*file != sys::EntryKind::Regular) {
      return failure("cannot replace " + quoted(joinPath(folder.given, name)) + ": it is " +
                     sys::describe(*file) + ", not a regular file");
    }
  }
  return {};
}

// Removes a replaced OUTDIR: only what the checks let into it.
Status removeOldFolder(const std::string& path, const std::vector<std::string>& gifs) {
  if (const auto names = sys::folderEntries(path)) {
    for (const std::string& name : *names) {
      const bool ours =
          isCaptureFileName(name) || std::find(gifs.begin(), gifs.end(), name) != gifs.end();
      // The checks ran before the swap, so something else may have come in since. It is skipped
      // here and not deleted by name.
      if (!ours) continue;
      const auto kind = sys::entryAt(joinPath(path, name));
      if (kind && *kind != sys::EntryKind::Folder) (void)sys::removeFile(joinPath(path, name));
    }
  }
  if (Status removed = sys::removeFolder(path); !removed) {
    return failure("the new files are in place, but the old OUTDIR is left at " + quoted(path) +
                   ": " + removed.message());
  }
  return {};
}

}  // namespace

// Adds a separator only where one is needed: '/' and 'a' give '/a', and an empty folder gives the
// name alone.
std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || endsInSeparator(folder) ? folder + name : folder + "/" + name;
}

// A binary PGM whose header gives 15 as the largest value, so the 16 colour numbers go out
// unchanged as grey levels, one byte for each pixel.
std::vector<std::uint8_t> encodePagePgm(const PageMemory::Page& page) {
  const std::string header = "P5\n" + std::to_string(PageMemory::kWidth) + " " +
                             std::to_string(PageMemory::kHeight) + "\n15\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.insert(out.end(), page.begin(), page.end());
  return out;
}

// Matches by pattern, whatever the page number or size. checkFolder() and the removal functions
// use it to decide what may be deleted with a folder, so a pattern added here widens what a
// capture may delete.
bool isCaptureFileName(std::string_view name) {
  const auto number = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The strict comparison asks for at least one character between the two ends and keeps them from
  // overlapping.
  const auto between = [&](std::string_view prefix, std::string_view suffix) {
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
  };
  if (name == "trace.txt") return true;
  // The 18 is the 4 of 'page' and the 14 of '-1600x1200.png': 'page12-1600x1200.png' has 20
  // characters, which leaves the two of '12'. It is tested before the plain .png pattern, which
  // this name also fits, but with '12-1600x1200' as a middle that is no number.
  if (between("page", "-1600x1200.png")) return number(name.substr(4, name.size() - 18));
  if (between("page", ".png") || between("page", ".pgm"))
    return number(name.substr(4, name.size() - 8));
  for (const std::string_view prefix : {"cells-", "braille-"}) {
    if (!between(prefix, ".txt")) continue;
    // The last 4 is the length of '.txt', so 'cells-80x25.txt' leaves '80x25'. The split is at the
    // first x; a second one would fall into the right part and fail as a digit.
    const std::string_view size = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t x = size.find('x');
    return x != std::string_view::npos && number(size.substr(0, x)) && number(size.substr(x + 1));
  }
  return false;
}

// Resolves each path to a real folder and a name in it, without judging what is at the target;
// checkTargets() does that. OUTDIR is planned before the files because each file is compared with
// it.
Result<OutputPlan> planOutputs(const OutputRequest& request) {
  using R = Result<OutputPlan>;
  OutputPlan plan;
  if (request.folder) {
    auto place = folderPlace(*request.folder);
    if (!place) return R::failure(place.message());
    plan.folder = OutputPlan::Folder{*request.folder, *place, request.folderFiles};
  }
  for (const OutputRequest::File& file : request.files) {
    // addFile() names an output by its option: one option, one output.
    if (std::any_of(plan.files.begin(), plan.files.end(),
                    [&](const OutputPlan::File& other) { return other.option == file.option; }))
      return R::failure(file.option + " is given twice");
    const Split parts = split(file.path);
    if (file.path.empty() || endsInSeparator(file.path) || isDotName(parts.name))
      return R::failure(quoted(file.path) + " is a folder, not a file name");
    OutputPlan::File planned{file.option, file.path, {}, false};
    auto folder = realFolder(parts.folder, file.path);
    if (folder) {
      planned.place = {*folder, parts.name};
    } else {
      // Into an OUTDIR that the run is to make.
      const auto asFolder = plan.folder ? folderPlace(parts.folder) : Result<Place>::failure("");
      // The file's folder did not resolve, which is accepted only where it is the planned OUTDIR.
      // With OUTDIR 'out' not made yet, 'out/growth.gif' comes to the same place and passes, while
      // 'new/growth.gif' fails with the message from realFolder().
      if (!asFolder || !(*asFolder == plan.folder->place)) return R::failure(folder.message());
      planned.place = {plan.folder->place.path(), parts.name};
    }
    // A file in OUTDIR is swapped in with the folder and gets no temporary of its own.
    planned.inFolder =
        plan.folder && sys::samePath(planned.place.folder, plan.folder->place.path());
    plan.files.push_back(std::move(planned));
  }
  return plan;
}

// Compares the outputs in pairs, those the run writes into OUTDIR included, so that no output
// overwrites another. It needs only the plan's paths and the names listed for the folder.
Status findClashes(const OutputPlan& plan) {
  struct Output {
    std::string label;
    std::string path;
  };
  std::vector<Output> outputs;
  if (plan.folder) {
    // OUTDIR itself is in the list, so a file option that names the same path as the folder is
    // refused too.
    outputs.push_back({"OUTDIR", plan.folder->place.path()});
    for (const std::string& name : plan.folder->names)
      outputs.push_back({"OUTDIR's " + name, joinPath(plan.folder->place.path(), name)});
  }
  for (const OutputPlan::File& file : plan.files)
    outputs.push_back({file.option, file.place.path()});
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // Starting at i + 1 tests each pair once and no output against itself.
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (sys::samePath(outputs[i].path, outputs[j].path)) {
        return failure(outputs[i].label + " and " + outputs[j].label + " name the same file " +
                       quoted(outputs[i].path));
      }
    }
  }
  for (const OutputPlan::File& file : plan.files) {
    // Wider than the comparison above: 'page99.png' is refused in OUTDIR even if this run makes no
    // such page.
    if (file.inFolder && isCaptureFileName(file.place.name)) {
      return failure(file.option + " " + quoted(file.given) +
                     " takes a name of the capture's own files in OUTDIR (pageN.png, "
                     "pageN-1600x1200.png, trace.txt, cells-COLUMNSxROWS.txt, "
                     "braille-COLUMNSxROWS.txt)");
    }
  }
  return {};
}

// Passes a target that is absent or a regular file, and an OUTDIR that checkFolder() accepts. It
// changes nothing on the disk, so commit() can call it a second time just before the swaps.
Status checkTargets(const OutputPlan& plan) {
  if (plan.folder) {
    if (Status status = checkFolder(plan); !status) return status;
  }
  for (const OutputPlan::File& file : plan.files) {
    if (file.inFolder) continue;  // checked with the folder
    const auto kind = sys::entryAt(file.place.path());
    if (!kind) return failure("cannot write " + quoted(file.given) + ": " + kind.message());
    if (*kind == sys::EntryKind::Absent) continue;
    if (*kind == sys::EntryKind::Folder)
      return failure(quoted(file.given) + " is a folder, not a file name");
    if (*kind != sys::EntryKind::Regular) {
      return failure("cannot replace " + quoted(file.given) + ": it is " + sys::describe(*kind) +
                     ", not a regular file");
    }
  }
  return {};
}

OutputFiles::OutputFiles(OutputPlan plan) : plan_(std::move(plan)) {}

// Cleans up after a run that ends before commit(). After commit() the lists are already empty and
// nothing is removed. The signals are blocked so that none acts on the temporaries while they are
// being removed and forgotten.
OutputFiles::~OutputFiles() {
  BlockedEndingSignals blocked;
  removeTemporaries();
  ending_signals::clear();
}

// Clears leftovers, then makes one temporary for OUTDIR and one for each file outside it. Each
// sits in its target's own parent folder, so a swap only changes names within one folder. After a
// failure, whatever was made is still listed in the members, and the destructor removes it.
Status OutputFiles::begin() {
  BlockedEndingSignals blocked;
  std::vector<std::string> gifsInFolder;
  for (const OutputPlan::File& file : plan_.files) {
    if (file.inFolder) gifsInFolder.push_back(file.place.name);
  }
  if (plan_.folder)
    removeAbandoned(plan_.folder->place.folder, plan_.folder->place.name, true, gifsInFolder);
  for (const OutputPlan::File& file : plan_.files) {
    if (!file.inFolder) removeAbandoned(file.place.folder, file.place.name, false, {});
  }
  if (plan_.folder) {
    const Place& place = plan_.folder->place;
    // Read while the old OUTDIR is still in place; writeFiles() applies it to the new one.
    folderPermissions_ = sys::folderPermissions(place.path());
    auto made = sys::createUniqueFolder(place.folder, temporaryName(place.name, newKind()));
    if (!made) {
      return failure("cannot make the new OUTDIR beside " + quoted(plan_.folder->given) + ": " +
                     made.message());
    }
    // Stored before it is registered, so that a failed registration still leaves the folder for
    // the destructor to remove.
    newFolder_ = *made;
    if (!ending_signals::registerFolder(newFolder_))
      return failure("the path of OUTDIR " + quoted(plan_.folder->given) + " is too long");
  }
  for (std::size_t i = 0; i < plan_.files.size(); ++i) {
    const OutputPlan::File& file = plan_.files[i];
    if (file.inFolder) continue;
    auto made = sys::createUniqueFile(file.place.folder, temporaryName(file.place.name, newKind()));
    if (!made) return failure("cannot write " + quoted(file.given) + ": " + made.message());
    // The index i ties the entry to its plan entry. Positions do not match, because files inside
    // OUTDIR are left out here: if the first of two files is in OUTDIR, the second has i = 1 but
    // is the first entry of outside_.
    outside_.push_back({i, made->path, std::move(made->file), {}});
    if (!ending_signals::registerFile(outside_.back().temporary, outside_.back().output))
      return failure("the path of " + quoted(file.given) + " is too long");
  }
  return {};
}

// Gives a file in the new OUTDIR to be written while the run goes on. begin() must have made the
// folder first: with newFolder_ empty, joinPath() would give a bare name in the current folder.
// The pointer is borrowed and must not be used once commit() has begun.
Result<sys::NewFile*> OutputFiles::openInFolder(const std::string& name) {
  using R = Result<sys::NewFile*>;
  BlockedEndingSignals blocked;
  const std::string path = joinPath(newFolder_, name);
  auto made = sys::NewFile::create(path);
  if (!made)
    return R::failure("cannot write " + quoted(joinPath(plan_.folder->given, name)) + ": " +
                      made.message());
  // Held by pointer, so the address handed out stays the same when streamed_ grows.
  streamed_.push_back({name, std::make_unique<sys::NewFile>(std::move(*made))});
  if (!ending_signals::registerFile(path, *streamed_.back().file))
    return R::failure("the path of " + quoted(path) + " is too long");
  return streamed_.back().file.get();
}

// Only keeps the bytes; the file is made in writeFiles(), so nothing reaches the disk before
// commit().
void OutputFiles::addToFolder(const std::string& name, std::vector<std::uint8_t> bytes) {
  folderFiles_.push_back({name, std::move(bytes)});
}

// Finds the output by its option, which planOutputs() has made sure is unique. A file in OUTDIR
// joins the folder's files under its planned name, and one outside goes to the entry of outside_
// that carries its plan index. An option the plan does not have is ignored.
void OutputFiles::addFile(const std::string& option, std::vector<std::uint8_t> bytes) {
  for (std::size_t i = 0; i < plan_.files.size(); ++i) {
    if (plan_.files[i].option != option) continue;
    if (plan_.files[i].inFolder) {
      addToFolder(plan_.files[i].place.name, std::move(bytes));
      return;
    }
    for (Outside& file : outside_) {
      if (file.file == i) {
        file.bytes = std::move(bytes);
        return;
      }
    }
  }
}

// Each stage runs only if the one before it succeeded, and the cleanup runs in either case. Once
// install() has put everything in place it has emptied the lists, so removeTemporaries() then
// finds nothing to delete. The signals stay blocked to the end, so one that arrives midway cannot
// stop the program between two swaps.
Status OutputFiles::commit() {
  BlockedEndingSignals blocked;
  Status status = writeFiles();
  // The run may have been long: what was checked before it is checked again.
  if (status) status = checkTargets(plan_);
  if (status) status = install();
  removeTemporaries();
  ending_signals::clear();
  return status;
}

// Fills and closes all the temporaries without touching a target, so a full disk or a failed write
// shows up while the old files are still in place.
Status OutputFiles::writeFiles() {
  const std::string shownFolder = plan_.folder ? plan_.folder->given : "";
  for (const FolderFile& file : folderFiles_) {
    auto made = sys::NewFile::create(joinPath(newFolder_, file.name));
    if (!made) {
      return failure("cannot write " + quoted(joinPath(shownFolder, file.name)) + ": " +
                     made.message());
    }
    // Noted as soon as the file exists and before the write can fail, so that the cleanup finds
    // it.
    madeInFolder_.push_back(file.name);
    if (Status status = writeAndClose(*made, file.bytes, joinPath(shownFolder, file.name)); !status)
      return status;
  }
  for (Streamed& file : streamed_) {
    // The contents went in through the pointer from openInFolder(), so empty bytes are passed and
    // only the sync and the close remain.
    if (Status status = writeAndClose(*file.file, {}, joinPath(shownFolder, file.name)); !status)
      return status;
  }
  for (Outside& file : outside_) {
    if (Status status = writeAndClose(file.output, file.bytes, plan_.files[file.file].given);
        !status)
      return status;
  }
  // Done once the folder is filled, so that the old mode cannot get in the way of making files in
  // it. The name is empty when the plan has no OUTDIR.
  if (!newFolder_.empty()) {
    if (Status status = sys::applyFolderPermissions(newFolder_, folderPermissions_); !status)
      return failure("cannot set the mode of the new OUTDIR: " + status.message());
  }
  return {};
}

// Swaps the folder first and then each file outside it, noting each swap in done. If one fails,
// undoAll() goes back through them from the latest to the earliest and passes on the error that
// caused it.
Status OutputFiles::install() {
  std::vector<Swap> done;
  auto undoAll = [&](Status status) {
    for (auto swap = done.rbegin(); swap != done.rend(); ++swap)
      undo(*swap);
    return status;
  };
  if (plan_.folder) {
    auto swap = swapIn(newFolder_, plan_.folder->place.path(), true);
    // Nothing has been swapped yet, so there is nothing to undo.
    if (!swap) return failure(swap.message());
    done.push_back(*swap);
  }
  for (const Outside& file : outside_) {
    auto swap = swapIn(file.temporary, plan_.files[file.file].place.path(), false);
    if (!swap) return undoAll(failure(swap.message()));
    done.push_back(*swap);
  }
  // All in place: what is at the temporary names now is the old, removed below.
  newFolder_.clear();
  madeInFolder_.clear();
  streamed_.clear();
  outside_.clear();
  Status result;
  for (const Swap& swap : done) {
    // Each old item is tried even after a failure, and the first failure is the one reported. The
    // swaps are not undone for it: the new files stay in place.
    if (Status status = removeOld(swap); !status && result) result = status;
  }
  return result;
}

// Where the file system exchanges two names in one step (RENAME_EXCHANGE), the target is always
// wholly old or wholly new, and an exchange is undone by another. Where it cannot (Windows, and
// file systems that refuse), the old one is renamed aside to an unguessable name and the new
// one renamed in: the target is still never a mix of old and new, but it is missing between the
// two renames, and a process killed just then (SIGKILL, a power cut; the ending signals are
// blocked) leaves the old one at the aside name. A target that does not exist is renamed onto
// without replacing.
Result<OutputFiles::Swap> OutputFiles::swapIn(const std::string& temporary,
                                              const std::string& target, bool folder) {
  using R = Result<Swap>;
  const auto kind = sys::entryAt(target);
  // If the target's kind cannot be read, the code goes on to the exchange, whose own error is then
  // reported.
  if (kind && *kind == sys::EntryKind::Absent) {
    if (Status renamed = sys::renameToNew(temporary, target); !renamed)
      return R::failure("cannot put " + quoted(target) + " in place: " + renamed.message());
    return Swap{Swap::How::Renamed, folder, temporary, target, {}};
  }
  bool unsupported = false;
  Status exchanged = sys::exchange(temporary, target, unsupported);
  if (exchanged) return Swap{Swap::How::Exchanged, folder, temporary, target, {}};
  // Only a file system that cannot exchange leads on to the two renames; any other error ends the
  // swap here.
  if (!unsupported)
    return R::failure("cannot replace " + quoted(target) + ": " + exchanged.message());

  const Split parts = split(target);
  auto aside = sys::moveAside(target, temporaryName(parts.name, ".old-"), folder);
  if (!aside) return R::failure("cannot replace " + quoted(target) + ": " + aside.message());
  // When the new one cannot be renamed in, the old one is moved back from its aside name before
  // the error is returned, so that the target does not stay missing.
  if (Status renamed = sys::renameToNew(temporary, target); !renamed) {
    (void)sys::renameToNew(*aside, target);
    return R::failure("cannot replace " + quoted(target) + ": " + renamed.message());
  }
  return Swap{Swap::How::MovedAside, folder, temporary, target, *aside};
}

// Tries to bring the new item back to its temporary name, where removeTemporaries() looks for it,
// and the old one back to the target. A target that did not exist before is absent again.
void OutputFiles::undo(const Swap& swap) {
  switch (swap.how) {
    case Swap::How::Exchanged: {
      // The call needs this flag, but it is not read: an exchange of the same two names has
      // already worked.
      bool unsupported = false;
      (void)sys::exchange(swap.temporary, swap.target, unsupported);
      break;
    }
    case Swap::How::Renamed:
      (void)sys::renameToNew(swap.target, swap.temporary);
      break;
    // The order matters: the new one must leave the target's name before the old one can return,
    // since renameToNew() does not replace.
    case Swap::How::MovedAside:
      (void)sys::renameToNew(swap.target, swap.temporary);
      (void)sys::renameToNew(swap.aside, swap.target);
      break;
  }
}

// Where the old item is depends on the swap: at the temporary name after an exchange, at the aside
// name after two renames, and nowhere after a plain rename, which had an absent target.
Status OutputFiles::removeOld(const Swap& swap) {
  if (swap.how == Swap::How::Renamed) return {};
  const std::string& old = swap.how == Swap::How::Exchanged ? swap.temporary : swap.aside;
  if (!swap.folder) {
    if (!sys::removeFile(old))
      return failure("the new files are in place, but the old one is left at " + quoted(old));
    return {};
  }
  std::vector<std::string> gifs;
  for (const OutputPlan::File& file : plan_.files) {
    if (file.inFolder) gifs.push_back(file.place.name);
  }
  return removeOldFolder(old, gifs);
}

// Empties the lists as it goes, so a second call does nothing. Both callers block the ending
// signals first. Failures are ignored, since this also runs after an error that is already being
// reported.
void OutputFiles::removeTemporaries() {
  // Closed before they are removed: Windows removes no file that is open.
  for (Streamed& file : streamed_) {
    file.file->close();
    // Added to the other files made in the folder so that the loop below removes them all before
    // the folder itself.
    madeInFolder_.push_back(file.name);
  }
  streamed_.clear();
  if (!newFolder_.empty()) {
    for (const std::string& name : madeInFolder_)
      (void)sys::removeFile(joinPath(newFolder_, name));
    (void)sys::removeFolder(newFolder_);
  }
  newFolder_.clear();
  madeInFolder_.clear();
  for (Outside& file : outside_) {
    file.output.close();
    (void)sys::removeFile(file.temporary);
  }
  outside_.clear();
}

}  // namespace whorls::capture
