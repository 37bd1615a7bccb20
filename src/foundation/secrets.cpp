/*
 * Keeps a process-wide registry of secret variable names and values behind one mutex, and masks
 * those values in text and in JSON. Registration and is_secret_variable lock the registry
 * directly. The masking functions get each value and its percent-encoded form through
 * forms_to_mask, which copies them under the lock, and then replace them without holding it.
 */
#include "foundation/secrets.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/http.hpp"

namespace vellumark::foundation {

namespace {

struct Registry {
  std::mutex mutex;
  // std::less<> lets contains() look up a string_view without building a std::string.
  std::set<std::string, std::less<>> variables;
  std::vector<std::string> values;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

void replace_all(std::string& text, std::string_view what) {
  for (auto pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + SECRET_MASK.size())) {
    text.replace(pos, what.size(), SECRET_MASK);
  }
}

void mask_in_place(Json& value, const std::vector<std::string>& secrets) {
  if (value.is_string()) {
    std::string text = value.str();
    for (const auto& secret : secrets) {
      replace_all(text, secret);
    }
    // Only a string that changed is rebuilt into a new Json.
    if (text != value.as_string()) {
      value = Json(text);
    }
  } else if (value.is_array()) {
    for (Json& item : value.as_array()) {
      mask_in_place(item, secrets);
    }
  } else if (value.is_object()) {
    // Only member values are visited; keys stay unmasked.
    for (auto& [key, member] : value.as_object()) {
      mask_in_place(member, secrets);
    }
  }
}

// The raw and the percent-encoded forms, longest first: a secret that holds another is masked
// whole.
std::vector<std::string> forms_to_mask() {
  Registry& r = registry();
  std::vector<std::string> forms;
  {
    std::lock_guard lock(r.mutex);
    for (const auto& value : r.values) {
      forms.push_back(percent_encode(value));
      forms.push_back(value);
    }
  }
  // Longest first: with secrets "abc" and "abcdef", the text "abcdef" becomes "***" rather than
  // "***def".
  std::stable_sort(forms.begin(), forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return forms;
}

} // namespace

void add_secret_variable(std::string name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.variables.insert(std::move(name));
}

void add_secret_value(std::string value) {
  if (value.empty()) {
    return;
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A duplicate value is skipped by a linear search, so each value is stored once.
  if (std::find(r.values.begin(), r.values.end(), value) == r.values.end()) {
    r.values.push_back(std::move(value));
  }
}

bool is_secret_variable(std::string_view name, std::string_view value) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A variable is withheld when its name is registered or its value equals a registered secret. An
  // empty value never matches, because empty values are not stored.
  return r.variables.contains(name) ||
         std::find(r.values.begin(), r.values.end(), value) != r.values.end();
}

std::string mask_secrets(std::string text) {
  for (const auto& secret : forms_to_mask()) {
    replace_all(text, secret);
  }
  return text;
}

Json mask_secrets(Json document) {
  mask_in_place(document, forms_to_mask());
  return document;
}

} // namespace vellumark::foundation
