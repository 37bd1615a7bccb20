// Macro files that a run ended by SIGKILL or a crash left in the project's macro directory.
// A live run holds its macro file locked from before the file has its name until it is gone
// (warehouse/temporary_files.hpp), so an unlocked one has no owner.
#pragma once
#include <string>

namespace vellumark::project {

// Removes the unlocked macro files of `macro_dir` and the hidden files they were written
// under; nothing else, and never a file of a live run, in this process or another.
void clean_stale_macro_files(const std::string& macro_dir);

} // namespace vellumark::project
