#include "project/source_patch.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "foundation/atomic_file.hpp"
#include "project/source_backups.hpp"

namespace vellumark::project {

const std::string prevent_skipping_on_error_from =
    "\n"
    "            if runner.node.unique_id in self._skipped_children:\n"
    "                cause = self._skipped_children.pop(runner.node.unique_id)\n"
    "                runner.do_skip(cause=cause)\n";

const std::string prevent_skpping_on_error_to =
    "\n"
    "            # if runner.node.unique_id in self._skipped_children:\n"
    "            #     cause = self._skipped_children.pop(runner.node.unique_id)\n"
    "            #     runner.do_skip(cause=cause)\n";

const ModulePatchTable& PREVENT_SKIPPING_ON_ERROR() {
  static const ModulePatchTable table = {
      {"dbt.task.runnable", {{prevent_skipping_on_error_from, prevent_skpping_on_error_to}}}};
  return table;
}

std::string apply_replacements(std::string text, const ReplacementPairs& pairs) {
  for (const auto& [old_text, new_text] : pairs) {
    if (old_text.empty())
      continue; // nothing to find; an empty pattern would loop forever
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(old_text); at != std::string::npos;
         at = text.find(old_text, from)) {
      out.append(text, from, at - from);
      out += new_text;
      from = at + old_text.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}
std::vector<LocatedModule> locate_all(const ModulePatchTable& module_dict,
                                      const ModuleLocator& locate) {
  std::vector<LocatedModule> located;
  for (const auto& [name, pairs] : module_dict)
    located.push_back({&name, &pairs, locate(name)});
  return located;
}

RestoreRecord patch_located(const std::vector<LocatedModule>& modules) {
  RestoreRecord record;
  // A file named twice in one table (a repeated module, or two names of one file) is patched
  // on from its changed text, and keeps its one backup of the text it had before this call.
  std::map<std::string, std::string> changed_texts;
  try {
    for (const auto& module : modules) {
      if (!module.path)
        continue;
      const std::string& path = *module.path;
      if (const auto seen = changed_texts.find(path); seen != changed_texts.end()) {
        const std::string& original =
            std::find_if(record.begin(), record.end(), [&](const RestoreEntry& entry) {
              return entry.path == path;
            })->original_text;
        seen->second = apply_replacements(seen->second, *module.pairs);
        record.push_back({*module.name, path, original});
        write_patched_copy(path, seen->second);
        foundation::write_file_atomically(path, seen->second);
        continue;
      }
      const std::string original = foundation::read_file(path);
      const std::string changed = apply_replacements(original, *module.pairs);
      const auto when = modification_time(path);
      // The backup exists before the file changes, so a patcher killed at any point leaves
      // enough behind to put the file right.
      write_preserving_time(backup_path_for(path), original, when);
      record.push_back({*module.name, path, original});
      changed_texts[path] = changed;
      write_patched_copy(path, changed);
      foundation::write_file_atomically(path, changed);
    }
  } catch (...) {
    // Files already written get their text back before the error goes on.
    std::set<std::string> written;
    for (auto it = record.rbegin(); it != record.rend(); ++it) {
      if (!written.insert(it->path).second)
        continue;
      try {
        write_back(*it);
      } catch (...) {
      }
    }
    throw;
  }
  return record;
}

RestoreRecord fix_imports(const ModulePatchTable& module_dict, const ModuleLocator& locate) {
  return patch_located(locate_all(module_dict, locate));
}

void reverse_fix_imports(const RestoreRecord& reverse_helper) {
  std::exception_ptr first_error;
  std::set<std::string> written;
  for (const auto& entry : reverse_helper) {
    // A file recorded twice gets its text (and time, from its backup) back once.
    if (!written.insert(entry.path).second)
      continue;
    try {
      write_back(entry);
    } catch (...) {
      if (!first_error)
        first_error = std::current_exception();
    }
  }
  if (first_error)
    std::rethrow_exception(first_error);
}
} // namespace vellumark::project
