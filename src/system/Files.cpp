/*
 * Maps each kind of file system entry to a constant phrase that fits into a message.
 */
#include "system/Files.h"

namespace whorls::sys {

const char* describe(EntryKind kind) {
  // There is no default label, so compilers can warn when a new kind is added.
  switch (kind) {
    case EntryKind::Absent:
      return "absent";
    case EntryKind::Regular:
      return "a regular file";
    case EntryKind::Folder:
      return "a folder";
    case EntryKind::Link:
      return "a symbolic link";
    case EntryKind::Device:
      return "a device";
    case EntryKind::Fifo:
      return "a FIFO";
    case EntryKind::Socket:
      return "a socket";
    case EntryKind::Other:
      break;
  }
  return "not a regular file";
}

}  // namespace whorls::sys
