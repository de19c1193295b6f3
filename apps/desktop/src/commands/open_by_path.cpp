#include "commands/open_by_path.hpp"

#include <algorithm>

#include "store/file_access.hpp"
#include "store/file_names.hpp"
#include "tl/fw/wide_text.hpp"

namespace tl::desktop {
namespace {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The failure texts of one open command.
struct OpenTexts {
  std::string_view refusal;      // the extension does not fit; the path follows
  std::string_view open_failed;  // the path names something other than a regular file
  std::string_view read_failed;  // the system's text follows
};

// The "path" argument, or none after answering the failure. Text holding a NUL is refused before
// anything looks at it: the system would see only the part before the NUL.
std::optional<std::string> path_argument(CommandCall& call) {
  auto path = call.args().string("path");
  if (!path) {
    call.fail(path.error());
    return std::nullopt;
  }
  if (fw::holds_nul(*path)) {
    call.fail(std::string(fw::kPathHoldsNulText));
    return std::nullopt;
  }
  return std::move(path).value();
}

// Reads the whole file named by "path" once its extension passed `accepted`.
template <class Accepts>
void open_checked(CommandCall& call, Accepts accepted, const OpenTexts& texts) {
  auto path = path_argument(call);
  if (!path) return;
  if (!accepted(*path)) return call.fail(std::string(texts.refusal) + *path);
  auto read = read_regular_file(fw::path_from_utf8(*path));
  switch (read.failure) {
    case RegularRead::Failure::None:
      return call.ok_bytes(std::move(read.bytes));
    case RegularRead::Failure::NotRegular:
      return call.fail(std::string(texts.open_failed) + std::string(kNotRegularText));
    case RegularRead::Failure::System:
      return call.fail(std::string(texts.read_failed) + read.error);
  }
}

void open_project_from_path(CommandCall& call) {
  open_checked(call, [](std::string_view p) { return extension_is(p, "vemb"); },
               {"refusing to open non-.vemb path: ", "open project: ", "read project: "});
}

void open_font_from_path(CommandCall& call) {
  open_checked(call, [](std::string_view p) { return extension_is(p, "tlf"); },
               {"refusing to open non-.tlf path: ", "open font: ", "read font: "});
}

void open_embroidery_from_path(CommandCall& call) {
  open_checked(
      call,
      [](std::string_view p) {
        return std::any_of(EMBROIDERY_EXTENSIONS.begin(), EMBROIDERY_EXTENSIONS.end(),
                           [&](std::string_view ext) { return extension_is(p, ext); });
      },
      {"refusing to open non-embroidery path: ", "open embroidery: ", "read embroidery: "});
}

void read_embroidery_sidecar(CommandCall& call) {
  auto path = path_argument(call);
  if (!path) return;
  auto last = last_component(*path);
  if (!last) return call.ok_null();
  const auto stem = split_file_name(last->name).stem;
  const auto folder = fw::path_from_utf8(last->folder);
  for (std::string_view ext : SIDECAR_EXTENSIONS) {
    std::string name(stem);
    name += '.';
    name += ext;
    auto candidate = folder / fw::path_from_utf8(name);
    if (!is_file(candidate)) continue;
    // Checked again on the open: what was a file a moment ago may be a named pipe now.
    auto read = read_regular_file(candidate);
    if (read.failure != RegularRead::Failure::None) {
      return call.fail("read sidecar " + fw::path_to_utf8_lossy(candidate) + ": " +
                       (read.failure == RegularRead::Failure::NotRegular
                            ? std::string(kNotRegularText)
                            : read.error));
    }
    std::string json = "{\"bytes\":";
    json += fw::encode_byte_array(read.bytes.data(), read.bytes.size());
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
  table.add({"open_project_from_path", CommandKind::Blocking, open_project_from_path});
  table.add({"open_font_from_path", CommandKind::Blocking, open_font_from_path});
  table.add({"open_embroidery_from_path", CommandKind::Blocking, open_embroidery_from_path});
  table.add({"read_embroidery_sidecar", CommandKind::Blocking, read_embroidery_sidecar});
}

}  // namespace tl::desktop
