/*
 * Turns dialog call arguments into desktop requests and answers each call from the desktop's
 * callback, so the event loop never waits on the user. The two parsers check every argument before
 * any dialog is shown. The handlers then look up the desktop and move the call's responder into a
 * shared pointer owned by the callback. A confirmed file pick is first recorded in the shared
 * picked-path table for the calling document, on the runtime's blocking pool, and only then
 * answered. `initialize` hooks document teardown so those records are dropped.
 */
#include "tl/plugins/dialog_plugin.hpp"

#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/desktop_of.hpp"

namespace tl::plugins {
namespace {

using nlohmann::json;

// The OpenFiles case falls out of the switch on purpose, so that it and any other value reach the
// OpenFile return below.
acl::PickKind pick_kind(fw::FileDialogRequest::Kind kind) {
  switch (kind) {
    case fw::FileDialogRequest::Kind::Save:
      return acl::PickKind::SaveFile;
    case fw::FileDialogRequest::Kind::OpenFolders:
      return acl::PickKind::OpenFolder;
    case fw::FileDialogRequest::Kind::OpenFiles:
      break;
  }
  return acl::PickKind::OpenFile;
}

}  // namespace

// All three optional keys are read before the variant is looked at, so a wrongly typed label fails
// even when its button is not used.
fw::Result<std::vector<std::string>> message_buttons(const fw::Args& args) {
  auto kind = args.string_or_null("buttons");
  if (!kind) return std::move(kind).take_error();
  auto ok = args.string_or_null("okLabel");
  if (!ok) return std::move(ok).take_error();
  auto cancel = args.string_or_null("cancelLabel");
  if (!cancel) return std::move(cancel).take_error();
  // `okLabel` replaces the first label and `cancelLabel` the last; the middle "No" of YesNoCancel
  // is fixed. For example, YesNoCancel with okLabel "Replace" gives {"Replace", "No", "Cancel"}.
  std::string k = kind->value_or("Ok");
  if (k == "Ok") return std::vector<std::string>{ok->value_or("Ok")};
  if (k == "OkCancel")
    return std::vector<std::string>{ok->value_or("Ok"), cancel->value_or("Cancel")};
  if (k == "YesNo") return std::vector<std::string>{ok->value_or("Yes"), cancel->value_or("No")};
  if (k == "YesNoCancel")
    return std::vector<std::string>{ok->value_or("Yes"), "No", cancel->value_or("Cancel")};
  return args.invalid("buttons", "unknown variant `" + k +
                                     "`, expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`");
}

// An absent or null title or default path becomes "". `save` chooses Save or OpenFiles; for a
// save, `multiple` and `directory` are never read, so the request keeps its default `multiple`.
fw::Result<fw::FileDialogRequest> file_dialog_request(const fw::Args& args, bool save) {
  fw::FileDialogRequest r;
  r.kind = save ? fw::FileDialogRequest::Kind::Save : fw::FileDialogRequest::Kind::OpenFiles;
  auto title = args.string_or_null("title");
  if (!title) return std::move(title).take_error();
  r.title = title->value_or("");
  auto def = args.string_or_null("defaultPath");
  if (!def) return std::move(def).take_error();
  r.default_path = def->value_or("");
  if (!save) {
    auto multiple = optional_bool(args, "multiple", false);
    if (!multiple) return std::move(multiple).take_error();
    r.multiple = *multiple;
    auto directory = optional_bool(args, "directory", false);
    if (!directory) return std::move(directory).take_error();
    // A folder pick keeps the `multiple` already read, so several folders can be asked for.
    if (*directory) r.kind = fw::FileDialogRequest::Kind::OpenFolders;
  }
  // Filters are parsed only when the key is present, and a null value means no filters.
  if (args.raw("filters")) {
    auto filters = args.json("filters");
    if (!filters) return std::move(filters).take_error();
    if (!filters->is_null()) {
      const char* shape = "invalid type: expected a sequence of {name, extensions}";
      if (!filters->is_array()) return args.invalid("filters", shape);
      // Every entry must be an object with a string `name` and an array of string `extensions`.
      // One bad entry or extension rejects the whole request with the same shape text.
      for (const auto& f : *filters) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
            !f.contains("extensions") || !f["extensions"].is_array())
          return args.invalid("filters", shape);
        fw::FileDialogRequest::Filter filter{f["name"].get<std::string>(), {}};
        for (const auto& e : f["extensions"]) {
          if (!e.is_string()) return args.invalid("filters", shape);
          filter.extensions.push_back(e.get<std::string>());
        }
        r.filters.push_back(std::move(filter));
      }
    }
  }
  return r;
}

namespace {

// Registers the three commands under the plugin name "dialog". Each handler answers either at once
// with an argument or desktop error, or later from the desktop's callback.
class DialogPlugin final : public CommandPlugin {
 public:
  explicit DialogPlugin(std::shared_ptr<acl::PickedPaths> picked)
      : CommandPlugin("dialog"), picked_(std::move(picked)) {
    on("open", [this](fw::PluginCall& call) { file_dialog(call, false); });
    on("save", [this](fw::PluginCall& call) { file_dialog(call, true); });
    // Arguments are checked before the desktop is looked up, so bad arguments are refused the same
    // way whether or not the host has windows.
    on("message", [](fw::PluginCall& call) {
      auto args = args_of(call);
      fw::MessageRequest req;
      auto message = args.string("message");
      if (!message) return answer(call, std::move(message).take_error());
      req.message = *message;
      auto title = args.string_or_null("title");
      if (!title) return answer(call, std::move(title).take_error());
      req.title = title->value_or("");
      auto kind = args.string_or_null("kind");
      if (!kind) return answer(call, std::move(kind).take_error());
      // "info" leaves `req.kind` as constructed; only "warning" and "error" set it.
      std::string k = kind->value_or("info");
      if (k == "warning") {
        req.kind = fw::MessageRequest::Kind::Warning;
      } else if (k == "error") {
        req.kind = fw::MessageRequest::Kind::Error;
      } else if (k != "info") {
        return answer(call,
                      args.invalid("kind", "unknown variant `" + k +
                                               "`, expected one of `info`, `warning`, `error`"));
      }
      auto buttons = message_buttons(args);
      if (!buttons) return answer(call, std::move(buttons).take_error());
      req.buttons = *buttons;
      auto desktop = desktop_of(*call.invocation.app);
      if (!desktop) return answer(call, std::move(desktop).take_error());
      // Holding the responder in a shared pointer lets the callback capture it by copy and answer
      // after this handler has returned.
      auto responder = std::make_shared<fw::Responder>(std::move(call.invocation.responder));
      (*desktop)->show_message(call.invocation.caller.window_label, std::move(req),
                               [responder, labels = *buttons](std::size_t pressed) {
                                 // `labels` always holds at least one entry, so the clamp is
                                 // defined: an index beyond the last label answers the last one.
                                 // With {"Ok"}, a press of 7 gives min(7, 0) = 0, so the answer is
                                 // "Ok".
                                 answer(*responder,
                                        json(labels.at(std::min(pressed, labels.size() - 1))));
                               });
    });
  }

  // What a page picked is its own: it goes when the page's document goes.
  fw::Result<void> initialize(fw::App& app, const nlohmann::json&) override {
    // The lambda holds its own copy of the table's shared pointer, so dropping records does not
    // depend on the plugin object.
    app.on_document_gone(
        [picked = picked_](std::uint64_t document) { picked->drop_document(document); });
    return {};
  }

 private:
  // The calling document and the pick kind are captured when the call arrives, so the picks are
  // recorded for the document that asked, whenever the user finishes.
  void file_dialog(fw::PluginCall& call, bool save) {
    auto args = args_of(call);
    auto req = file_dialog_request(args, save);
    if (!req) return answer(call, std::move(req).take_error());
    auto desktop = desktop_of(*call.invocation.app);
    if (!desktop) return answer(call, std::move(desktop).take_error());
    // Only a multiple open answers a JSON array; every other pick answers its first path as a
    // string.
    bool many = !save && req->multiple;
    const acl::PickKind kind = pick_kind(req->kind);
    const std::uint64_t document = call.invocation.caller.document_id;
    auto responder = std::make_shared<fw::Responder>(std::move(call.invocation.responder));
    // A weak pointer keeps a pending dialog from holding the application alive. If the application
    // has gone by the time the user finishes, no answer is sent.
    std::weak_ptr<fw::App> weak_app = call.invocation.app;
    auto done = [responder, many, kind, document, weak_app,
                 picked = picked_](std::optional<std::vector<std::string>> paths) {
      // A cancelled dialog (no list) and an empty list both answer null and record nothing.
      if (!paths || paths->empty()) return answer(*responder, json(nullptr));
      auto app = weak_app.lock();
      if (!app) return;  // the application is ending
      // Resolving the picks' links touches the disk, so it runs on the pool; the answer waits for
      // it, so that the page's next call finds the picks recorded.
      app->runtime().spawn_blocking([=, paths = std::move(*paths)] {
        // Each returned path is recorded for the document with the same kind, before the answer
        // below is sent.
        for (const auto& p : paths) picked->add(document, kind, p);
        answer(*responder, many ? json(paths) : json(paths.front()));
      });
    };
    (*desktop)->show_file_dialog(call.invocation.caller.window_label, std::move(req).value(),
                                 std::move(done));
  }

  // Shared with whoever created the plugin, and kept alive by the document-gone callback as well.
  std::shared_ptr<acl::PickedPaths> picked_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_dialog_plugin(std::shared_ptr<acl::PickedPaths> picked) {
  return std::make_unique<DialogPlugin>(std::move(picked));
}

}  // namespace tl::plugins
