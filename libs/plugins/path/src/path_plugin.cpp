/*
 * Serves the "path" commands. Each handler reads its arguments, runs one pure rule from path_rules
 * in the native style and answers the result as JSON. The only exceptions are "resolve_directory",
 * which reads the app's base folders, and "resolve", which reads the process's working directory.
 */
#include "tl/plugins/path_plugin.hpp"

#include <filesystem>
#include <system_error>

#include "tl/plugins/base_directory.hpp"
#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/path_rules.hpp"

namespace tl::plugins {
namespace {

using nlohmann::json;

// Fails the whole list with one message when the value is not an array or any element is not a
// string.
fw::Result<std::vector<std::string>> string_list(const fw::Args& args, std::string_view key) {
  auto j = args.json(key);
  if (!j) return std::move(j).take_error();
  if (!j->is_array()) return args.invalid(key, "invalid type: expected a sequence of strings");
  std::vector<std::string> out;
  for (const auto& item : *j) {
    if (!item.is_string()) return args.invalid(key, "invalid type: expected a sequence of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// One string argument through a rule.
template <class F>
CommandPlugin::Handler on_path(F rule) {
  // Wraps a rule of one string into a handler. The rule's result, a string or bool, is answered as
  // JSON.
  return [rule](fw::PluginCall& call) {
    auto args = args_of(call);
    auto p = args.string("path");
    if (!p) return answer(call, std::move(p).take_error());
    answer(call, json(rule(*p)));
  };
}

class PathPlugin final : public CommandPlugin {
 public:
  PathPlugin() : CommandPlugin("path") {
    on("resolve_directory", [](fw::PluginCall& call) {
      auto args = args_of(call);
      auto name = args.string("directory");
      if (!name) return answer(call, std::move(name).take_error());
      auto dir = base_directory(call.invocation.app->paths(), *name);
      if (!dir) return answer(call, std::move(dir).take_error());
      // The path below the folder is optional. A null or empty path answers the folder itself;
      // otherwise the two are joined and normalised, e.g. a folder of "/home/u" and "../x" give
      // "/home/x".
      auto below = args.string_or_null("path");
      if (!below) return answer(call, std::move(below).take_error());
      std::string out = dir->string();
      if (*below && !(*below)->empty()) out = path::join({out, **below});
      answer(call, json(out));
    });
    on("join", [](fw::PluginCall& call) {
      auto args = args_of(call);
      auto parts = string_list(args, "paths");
      if (!parts) return answer(call, std::move(parts).take_error());
      answer(call, json(path::join(*parts)));
    });
    on("resolve", [](fw::PluginCall& call) {
      auto args = args_of(call);
      auto parts = string_list(args, "paths");
      if (!parts) return answer(call, std::move(parts).take_error());
      std::error_code ec;
      // If the working directory cannot be read, "/" is used in its place, so relative parts
      // resolve from the root.
      auto cwd = std::filesystem::current_path(ec);
      answer(call, json(path::resolve(*parts, ec ? "/" : cwd.string())));
    });
    on("normalize", on_path([](const std::string& p) { return path::normalize(p); }));
    on("dirname", on_path([](const std::string& p) { return path::dirname(p); }));
    on("extname", on_path([](const std::string& p) { return path::extname(p); }));
    on("is_absolute", on_path([](const std::string& p) { return path::is_absolute(p); }));
    on("basename", [](fw::PluginCall& call) {
      auto args = args_of(call);
      auto p = args.string("path");
      if (!p) return answer(call, std::move(p).take_error());
      // A null or absent ext becomes "", which strips nothing.
      auto ext = args.string_or_null("ext");
      if (!ext) return answer(call, std::move(ext).take_error());
      answer(call, json(path::basename(*p, ext->value_or(""))));
    });
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace tl::plugins
