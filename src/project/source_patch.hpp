// Temporary text replacements in the source files of dbt's installed package, for running one
// project operation against a changed dbt in a child process: the patch table and the text
// patching of the files.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project/project.hpp"

namespace vellumark::project {

// (old text, new text), applied in order, each to the text the previous one left.
using ReplacementPairs = std::vector<std::pair<std::string, std::string>>;
// ModulePatchTable (project.hpp): dotted module name -> its replacement pairs, in table order.

struct RestoreEntry {
  std::string module;
  std::string path;
  std::string original_text;
};
// Only the modules whose file was written, in table order.
using RestoreRecord = std::vector<RestoreEntry>;

// Loads a module by its dotted name and answers the path of its source file, or nothing when
// the module has none. A module that cannot be loaded throws.
using ModuleLocator = std::function<std::optional<std::string>(const std::string& module)>;

extern const std::string prevent_skipping_on_error_from;
extern const std::string prevent_skpping_on_error_to;
// Stops dbt from skipping the nodes downstream of a failed node.
const ModulePatchTable& PREVENT_SKIPPING_ON_ERROR();

// Every pair applied to `text` in order, by plain text comparison.
std::string apply_replacements(std::string text, const ReplacementPairs& pairs);

// A module of the table with the path of its source file (nullopt when it has none).
struct LocatedModule {
  const std::string* name;
  const ReplacementPairs* pairs;
  std::optional<std::string> path;
};
// Every module located, before any file is touched.
std::vector<LocatedModule> locate_all(const ModulePatchTable& module_dict,
                                      const ModuleLocator& locate);
// Rewrites the located files, each after its backup, and answers what to write back; on an
// error the files already written get their text back before it goes on.
RestoreRecord patch_located(const std::vector<LocatedModule>& modules);

// Rewrites the source file of every module of the table and answers what to write back.
// Every module is located before any file is touched. Each file gets a backup beside it
// (".vellumark-backup") before it is replaced; the replacement is atomic. It takes no lock:
// where another process may patch too, SourcePatchScope patches instead.
RestoreRecord fix_imports(const ModulePatchTable& module_dict, const ModuleLocator& locate);

// Writes each recorded text back (atomically, with the file's earlier modification time) and
// drops its backup; a recorded file that no longer exists is passed over.
void reverse_fix_imports(const RestoreRecord& reverse_helper);

} // namespace vellumark::project
