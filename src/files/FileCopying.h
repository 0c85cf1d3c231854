#pragma once
// Copying and moving items on the file system without ever replacing one: a copy creates each file and
// folder exclusively, a move is a rename that refuses a taken name (across volumes: a copy, then the
// source removed). Items are named by one name in a folder open at a descriptor, and everything below a
// copied folder is reached by names in its opened folders, never through a link: a folder swapped for a
// link after the folders were opened leads nowhere else. Both return an errno value, 0 on success. Any
// thread.
#include <string>

namespace velkora {

// Copies the file, folder (with everything in it) or link `name` in the folder open at `fromFolder` to the
// new name `toName` in the folder open at `toFolder`. Files keep their permission bits (never set-ID or
// sticky bits) and times; links are copied as links; other special files inside a folder are left out. A
// failed copy removes what it made.
int copyItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName);
// Moves `name` in `fromFolder` to the new name `toName` in `toFolder`.
int moveItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName);
// Renames `name` in `fromFolder` to `toName` in `toFolder` unless that name is taken (RENAME_NOREPLACE); on
// a volume whose renames take no flags (many FUSE mounts refuse them with EINVAL), a plain rename once the
// name was found free. 0 or an errno value.
int renameWithoutReplacing(int fromFolder, const std::string& name, int toFolder, const std::string& toName);
// Removes `name` in the folder open at `folder` with everything below it, never through a link.
int removeItem(int folder, const std::string& name);

}  // namespace velkora
