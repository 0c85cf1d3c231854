#pragma once
// Copying and moving items on the file system without ever replacing one: a copy creates each file and
// folder exclusively, a move is a rename that refuses a taken name (across volumes: a copy, then the
// source removed). Both return an errno value, 0 on success. Any thread.
#include <string>

namespace velkora {

// Copies the file, folder (with everything in it) or link at `source` to the new path `target`. Files
// keep their permission bits (never set-ID or sticky bits) and times; links are copied as links; other
// special files inside a folder are left out. A failed copy removes what it made.
int copyItem(const std::string& source, const std::string& target);
// Moves `source` to the new path `target`.
int moveItem(const std::string& source, const std::string& target);

}  // namespace velkora
