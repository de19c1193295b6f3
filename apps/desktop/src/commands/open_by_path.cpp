#include "commands/open_by_path.hpp"

#include <algorithm>

#include "store/file_access.hpp"
#include "store/file_names.hpp"
#include "store/path_text.hpp"

namespace tl::desktop {
namespace {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// Reads the whole file named by "path" once its extension passed `accepted`.
template <class Accepts>
void open_checked(CommandCall& call, Accepts accepted, std::string_view refusal,
                  std::string_view read_failed) {
  auto path = call.args().string("path");
  if (!path) return call.fail(path.error());
  if (!accepted(*path)) return call.fail(std::string(refusal) + *path);
  auto bytes = read_whole_file(path_from_utf8(*path));
  if (!bytes) return call.fail(std::string(read_failed) + bytes.error());
  call.ok_bytes(std::move(bytes).value());
}

void open_project_from_path(CommandCall& call) {
  open_checked(
      call, [](std::string_view p) { return extension_is(p, "vemb"); },
      "refusing to open non-.vemb path: ", "read project: ");
}

void open_font_from_path(CommandCall& call) {
  open_checked(
      call, [](std::string_view p) { return extension_is(p, "tlf"); },
      "refusing to open non-.tlf path: ", "read font: ");
}

void open_embroidery_from_path(CommandCall& call) {
  open_checked(
      call,
      [](std::string_view p) {
        return std::any_of(EMBROIDERY_EXTENSIONS.begin(), EMBROIDERY_EXTENSIONS.end(),
                           [&](std::string_view ext) { return extension_is(p, ext); });
      },
      "refusing to open non-embroidery path: ", "read embroidery: ");
}

void read_embroidery_sidecar(CommandCall& call) {
  auto path = call.args().string("path");
  if (!path) return call.fail(path.error());
  auto last = last_component(*path);
  if (!last) return call.ok_null();
  const auto stem = split_file_name(last->name).stem;
  const auto folder = path_from_utf8(last->folder);
  for (std::string_view ext : SIDECAR_EXTENSIONS) {
    std::string name(stem);
    name += '.';
    name += ext;
    auto candidate = folder / path_from_utf8(name);
    if (!is_file(candidate)) continue;
    auto bytes = read_whole_file(candidate);
    if (!bytes) {
      return call.fail("read sidecar " + path_to_utf8_lossy(candidate) + ": " + bytes.error());
    }
    std::string json = "{\"bytes\":";
    json += fw::encode_byte_array(bytes->data(), bytes->size());
    json += ",\"ext\":\"";
    json += ext;
    json += "\"}";
    return call.ok_json(std::move(json));
  }
  call.ok_null();
}

}  // namespace

std::optional<LastComponent> last_component(std::string_view path) {
  std::size_t end = path.size();
  std::size_t root = 0;
#ifdef _WIN32
  // A drive prefix ("C:") belongs to the root, never to a name.
  if (path.size() >= 2 && path[1] == ':') root = 2;
#endif
  while (end > root) {
    while (end > root && is_separator(path[end - 1])) --end;
    std::size_t start = end;
    while (start > root && !is_separator(path[start - 1])) --start;
    std::string_view name = path.substr(start, end - start);
    if (name.empty()) return std::nullopt;  // only the root is left
    if (name == ".") {                      // "a/b/." names "b"
      end = start;
      continue;
    }
    if (name == "..") return std::nullopt;
    return LastComponent{path.substr(0, start), name};
  }
  return std::nullopt;
}

bool extension_is(std::string_view path, std::string_view expected) {
  auto last = last_component(path);
  if (!last) return false;
  auto ext = split_file_name(last->name).extension;
  return ext && equals_ascii_nocase(*ext, expected);
}

void add_open_by_path_commands(CommandTable& table) {
  table.add({"open_project_from_path", CommandKind::Async, open_project_from_path});
  table.add({"open_font_from_path", CommandKind::Async, open_font_from_path});
  table.add({"open_embroidery_from_path", CommandKind::Async, open_embroidery_from_path});
  table.add({"read_embroidery_sidecar", CommandKind::Async, read_embroidery_sidecar});
}

}  // namespace tl::desktop
