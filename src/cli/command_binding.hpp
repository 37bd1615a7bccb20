// Ties the rows of the command table to the fields of the handlers' argument structs. A row
// names its field by member pointer; the row's value type follows from the field's type, and a
// command whose rows fill another command's struct does not compile.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/command_args.hpp"
#include "cli/command_table.hpp"

namespace vellumark::cli::binding {

template <class T> inline constexpr char TYPE_TAG = 0;

// A value that stands for the type T in a table row.
template <class T> constexpr const void* type_id() {
  return &TYPE_TAG<T>;
}

template <class M> struct MemberOf;
template <class C, class T> struct MemberOf<T C::*> { using Class = C; };

template <auto First, auto... Rest> struct PathStart {
  using Args = typename MemberOf<decltype(First)>::Class;
};

// `Path` is one member pointer, or several that lead from the struct down to a nested field.
template <auto... Path> using ArgsOf = typename PathStart<Path...>::Args;
// The formatter would run these folds over `.*` together as `.*....*`.
// clang-format off
template <auto... Path>
using FieldOf = std::remove_cvref_t<decltype((std::declval<ArgsOf<Path...>&>() .* ... .* Path))>;
// clang-format on

template <class T> consteval ValueType value_type_of() {
  if constexpr (std::is_same_v<T, std::string>) {
    return ValueType::Text;
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return ValueType::OptionalText;
  } else if constexpr (std::is_same_v<T, int>) {
    return ValueType::Integer;
  } else if constexpr (std::is_same_v<T, bool>) {
    return ValueType::Boolean;
  } else if constexpr (std::is_same_v<T, foundation::DBTDialect>) {
    return ValueType::Dialect;
  } else if constexpr (std::is_same_v<T, foundation::DBTVersion>) {
    return ValueType::Version;
  } else {
    static_assert(std::is_same_v<T, std::vector<std::string>>, "no value type for this field");
    return ValueType::TextList;
  }
}

inline void assign(std::string& field, ParsedValue&& value) {
  field = std::move(value.text).value_or(std::string());
}
inline void assign(std::optional<std::string>& field, ParsedValue&& value) {
  field = std::move(value.text);
}
inline void assign(int& field, ParsedValue&& value) {
  field = static_cast<int>(std::clamp<std::int64_t>(value.integer, INT_MIN, INT_MAX));
}
inline void assign(bool& field, ParsedValue&& value) {
  field = value.boolean;
}
inline void assign(foundation::DBTDialect& field, ParsedValue&& value) {
  field = foundation::parse_dbt_dialect(value.text.value_or(std::string()));
}
inline void assign(foundation::DBTVersion& field, ParsedValue&& value) {
  field = foundation::parse_dbt_version(value.text.value_or(std::string()));
}
inline void assign(std::vector<std::string>& field, ParsedValue&& value) {
  field = std::move(value.list);
}

// clang-format off
template <auto... Path>
void store(void* args, ParsedValue&& value) {
  assign((*static_cast<ArgsOf<Path...>*>(args) .* ... .* Path), std::move(value));
}
// clang-format on

inline ParsedValue parsed(const std::string& field) {
  return {.text = field};
}
inline ParsedValue parsed(const std::optional<std::string>& field) {
  return {.text = field};
}
inline ParsedValue parsed(int field) {
  return {.integer = field};
}
inline ParsedValue parsed(bool field) {
  return {.boolean = field};
}
inline ParsedValue parsed(foundation::DBTDialect field) {
  return {.text = std::string(foundation::to_string(field))};
}
inline ParsedValue parsed(foundation::DBTVersion field) {
  return {.text = std::string(foundation::to_string(field))};
}
inline ParsedValue parsed(const std::vector<std::string>& field) {
  return {.list = field};
}

// clang-format off
template <auto... Path>
ParsedValue default_of() {
  const ArgsOf<Path...> args{};
  return parsed((args .* ... .* Path));
}
// clang-format on

template <auto... Path> consteval ParamSpec bound(ParamSpec spec) {
  spec.type = value_type_of<FieldOf<Path...>>();
  spec.store = &store<Path...>;
  spec.default_value = &default_of<Path...>;
  spec.args_type = type_id<ArgsOf<Path...>>();
  return spec;
}

// --name VALUE that may be left out; then the field keeps its default.
template <auto... Path>
consteval ParamSpec option(std::string_view name, Check check = Check::None) {
  return bound<Path...>({.name = name, .kind = ParamKind::Option, .check = check});
}

// --name VALUE that must be given, or found in the environment variable `env_fallback`.
template <auto... Path>
consteval ParamSpec required(std::string_view name, std::string_view env_fallback = {},
                             Check check = Check::None) {
  return bound<Path...>({.name = name,
                         .kind = ParamKind::Option,
                         .required = true,
                         .env_fallback = env_fallback,
                         .check = check});
}

// --name / --no-name; neither keeps the field's default.
template <auto... Path> consteval ParamSpec flag(std::string_view name) {
  return bound<Path...>({.name = name, .kind = ParamKind::Flag});
}

// Every positional word, at least one.
template <auto... Path>
consteval ParamSpec positional(std::string_view name, std::string_view help) {
  return bound<Path...>(
      {.name = name, .kind = ParamKind::Positional, .required = true, .help = help});
}

// The words of a pass-through command that the table does not declare.
template <auto... Path> consteval ParamSpec context(std::string_view name) {
  return bound<Path...>({.name = name, .kind = ParamKind::Context});
}

template <class F> struct HandlerOf;
template <class A> struct HandlerOf<void (*)(const A&)> { using Args = A; };

// The argument struct of type Args filled from parsed values, one per parameter in table order.
template <class Args>
Args fill(std::span<const ParamSpec> params, std::vector<ParsedValue>&& values) {
  if (values.size() != params.size())
    throw std::logic_error("one value per parameter expected");
  Args args{};
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].args_type != type_id<Args>()) {
      throw std::logic_error("parameter " + std::string(params[i].name) +
                             " fills another argument struct");
    }
    params[i].store(&args, std::move(values[i]));
  }
  return args;
}

template <auto Handler>
void run(std::span<const ParamSpec> params, std::vector<ParsedValue>&& values) {
  Handler(fill<typename HandlerOf<decltype(Handler)>::Args>(params, std::move(values)));
}

struct CommandSettings {
  bool pass_through = false;
  bool help_option = true;
};

// A table row for the command whose handler is `Handler`; every parameter must fill the
// handler's argument struct.
template <auto Handler>
consteval CommandSpec command(std::string_view handler_name, std::span<const ParamSpec> params,
                              CommandSettings settings = {}) {
  for (const auto& p : params) {
    if (p.args_type != type_id<typename HandlerOf<decltype(Handler)>::Args>())
      throw "a parameter fills another command's argument struct";
  }
  return {handler_name, params, &run<Handler>, settings.pass_through, settings.help_option};
}

} // namespace vellumark::cli::binding
