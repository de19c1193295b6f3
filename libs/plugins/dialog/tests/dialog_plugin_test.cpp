// The dialog plugin's rules, on a fake desktop: what it asks of the desktop for which window, what
// a confirmed pick answers and records for the file-system plugin, and what it refuses before any
// dialog is shown.
#include "tl/plugins/dialog_plugin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tl/fw/testing/plugin_app.hpp"

namespace tl::plugins {
namespace {

namespace fs = std::filesystem;
using acl::FsAccess;
using fw::FileDialogRequest;
using nlohmann::json;
using Calls = std::vector<std::string>;

// The test app takes a list of plugins, so the single dialog plugin is wrapped in one.
std::vector<std::unique_ptr<fw::Plugin>> dialog_plugin(std::shared_ptr<acl::PickedPaths> picked) {
  std::vector<std::unique_ptr<fw::Plugin>> p;
  p.push_back(make_dialog_plugin(std::move(picked)));
  return p;
}

class DialogArea : public ::testing::Test {
 protected:
  DialogArea() {
    // A random suffix keeps separate test runs from sharing or deleting each other's folder. Two
    // design files are written so that file picks name real paths.
    folder = fs::temp_directory_path() / ("tl-dialog-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    for (const char* name : {"rose.vemb", "tulip.vemb"}) std::ofstream(folder / name) << "design";
  }
  ~DialogArea() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    fs::remove_all(folder, ec);
  }
  // Whether document `document` may do `needs` on `path`, by what it picked.
  bool may(const fs::path& path, FsAccess needs, std::uint64_t document = 1) const {
    // A path that cannot be split into segments counts as not allowed.
    auto segments = acl::path_segments(path.string());
    return segments && picked->find(document, *segments, needs).has_value();
  }
  // The one dialog shown, finished with `paths`; the call's answer.
  fw::testing::Answer pick(std::future<fw::testing::Answer> call,
                           std::optional<std::vector<std::string>> paths) {
    EXPECT_EQ(app.desktop.file_dialogs.size(), 1u);
    if (app.desktop.file_dialogs.size() != 1) return {};
    // The shown dialog is taken and the list cleared, so the next pick in the same test finds only
    // its own dialog.
    auto dialog = std::move(app.desktop.file_dialogs.front());
    app.desktop.file_dialogs.clear();
    dialog.done(std::move(paths));
    // The answer comes only after the picks are recorded on the blocking pool, so this waits.
    // After 20 seconds it returns a failed answer instead of hanging.
    if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      return {false, "\"timed out\"", nullptr};
    return call.get();
  }

  fs::path folder;
  // `picked` is declared before `app` because members are initialised in declaration order and
  // `app` is built from it.
  std::shared_ptr<acl::PickedPaths> picked = std::make_shared<acl::PickedPaths>();
  fw::testing::PluginApp app{dialog_plugin(picked)};
  fw::testing::PluginCaller caller = app.caller("dialog");
};

TEST_F(DialogArea, OpenShowsTheRequestedDialogModalToTheCallingWindow) {
  // A window other than the default shows that the dialog is made modal to the window that called.
  caller.window = "second";
  auto call = caller.call("open", R"({"title": "Open design", "defaultPath": "/home/ada",
      "multiple": true, "filters": [{"name": "Designs", "extensions": ["vemb", "dst"]}]})");
  EXPECT_EQ(app.desktop.calls(), (Calls{"show_file_dialog(second)"}));
  ASSERT_EQ(app.desktop.file_dialogs.size(), 1u);
  const auto& shown = app.desktop.file_dialogs[0];
  EXPECT_EQ(shown.window, "second");
  EXPECT_EQ(shown.request.kind, FileDialogRequest::Kind::OpenFiles);
  EXPECT_TRUE(shown.request.multiple);
  EXPECT_EQ(shown.request.title, "Open design");
  EXPECT_EQ(shown.request.default_path, "/home/ada");
  ASSERT_EQ(shown.request.filters.size(), 1u);
  EXPECT_EQ(shown.request.filters[0].name, "Designs");
  // The call waits for the user, without holding up the main thread.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  auto a = pick(std::move(call), std::vector<std::string>{(folder / "rose.vemb").string(),
                                                          (folder / "tulip.vemb").string()});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value(), json({(folder / "rose.vemb").string(), (folder / "tulip.vemb").string()}));
  // All desktop work stayed on the main thread; only the recording ran on the pool.
  EXPECT_TRUE(app.desktop.off_main_calls().empty());
}

// Each kind of pick grants what it was picked for, to the calling document alone, until that
// document goes away.
TEST_F(DialogArea, APickRecordsWhatItWasPickedForForTheCallingDocument) {
  const fs::path file = folder / "rose.vemb", saved = folder / "new.vemb";
  struct Row {
    const char* command;
    const char* args;
    fs::path picked, probe;  // what the user picks, and a path checked against the pick
    bool read, write, list;
  } rows[] = {
      {"open", "{}", file, file, true, false, false},
      {"save", "{}", saved, saved, false, true, false},
      {"open", R"({"directory": true})", folder, folder / "tulip.vemb", true, false, true},
      {"open", R"({"directory": true})", folder, folder, false, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " " + r.args + " " + r.probe.string());
    auto a = pick(caller.call(r.command, r.args), std::vector<std::string>{r.picked.string()});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.value(), r.picked.string());  // one path, not a list
    EXPECT_EQ(may(r.probe, FsAccess::Read), r.read);
    EXPECT_EQ(may(r.probe, FsAccess::Write), r.write);
    EXPECT_EQ(may(r.probe, FsAccess::List), r.list);
    EXPECT_FALSE(may(r.probe, FsAccess::MakeFolder));
    // Document 2 never picked anything, so even the least access, Meta, is refused.
    EXPECT_FALSE(may(r.probe, FsAccess::Meta, /*document=*/2)) << "another document's pick";
    EXPECT_FALSE(may(folder / "other.vemb", FsAccess::Write)) << "a sibling";
    // Dropping the document after each row also clears its picks, so each row starts with none.
    app.app->document_gone(caller.document);
    EXPECT_FALSE(may(r.probe, FsAccess::Meta)) << "the document went away";
  }
}

TEST_F(DialogArea, ACancelledDialogAnswersNullAndRecordsNothing) {
  // Both ways a desktop can report a cancel are tried: no list, and an empty list.
  const std::optional<std::vector<std::string>> cancels[] = {std::nullopt,
                                                             std::vector<std::string>{}};
  for (const auto& cancel : cancels) {
    auto a = pick(caller.call("open", R"({"multiple": true})"), cancel);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null");
  }
  EXPECT_FALSE(may(folder, FsAccess::Meta));
}

TEST_F(DialogArea, AMessageShowsItsButtonsAndAnswersTheLabelPressed) {
  auto call = caller.call("message", R"({"message": "Replace the design?", "title": "Rose",
      "kind": "warning", "buttons": "YesNoCancel", "okLabel": "Replace"})");
  ASSERT_EQ(app.desktop.messages.size(), 1u);
  const auto& shown = app.desktop.messages[0];
  EXPECT_EQ(shown.window, "main");
  EXPECT_EQ(shown.request.kind, fw::MessageRequest::Kind::Warning);
  EXPECT_EQ(shown.request.title, "Rose");
  EXPECT_EQ(shown.request.message, "Replace the design?");
  EXPECT_EQ(shown.request.buttons, (std::vector<std::string>{"Replace", "No", "Cancel"}));
  // Index 1 is the second button, so the answer is its label "No".
  shown.done(1);
  EXPECT_EQ(call.get().value(), "No");
  // A button index the desktop should not give presses the last button.
  auto escaped = caller.call("message", R"({"message": "Saved"})");
  // The first message stays in the list, so the second call's dialog is at index 1.
  app.desktop.messages[1].done(7);
  EXPECT_EQ(escaped.get().value(), "Ok");
}

// Refused before any dialog is shown, with the argument reader's own texts.
TEST_F(DialogArea, BadArgumentsShowNoDialog) {
  const std::tuple<const char*, const char*, std::string> rows[] = {
      {"message", "{}",
       "invalid args `message` for command `plugin:dialog|message`: command "
       "plugin:dialog|message missing required key message"},
      {"message", R"({"message": "x", "kind": "fatal"})",
       "invalid args `kind` for command `plugin:dialog|message`: unknown variant `fatal`, expected "
       "one of `info`, `warning`, `error`"},
      {"message", R"({"message": "x", "buttons": "Maybe"})",
       "invalid args `buttons` for command `plugin:dialog|message`: unknown variant `Maybe`, "
       "expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`"},
      {"open", R"({"title": 5})",
       "invalid args `title` for command `plugin:dialog|open`: invalid type: integer `5`, expected "
       "a string"},
      {"open", R"({"multiple": "yes"})",
       "invalid args `multiple` for command `plugin:dialog|open`: invalid type: expected a "
       "boolean"},
      {"save", R"({"filters": [{"name": "x"}]})",
       "invalid args `filters` for command `plugin:dialog|save`: invalid type: expected a sequence "
       "of {name, extensions}"},
  };
  for (const auto& [command, args, text] : rows) {
    auto a = caller.wait(command, args);
    EXPECT_FALSE(a.ok) << command << " " << args;
    EXPECT_EQ(a.text(), text) << command << " " << args;
  }
  // No row reached the desktop at all, not even the desktop lookup.
  EXPECT_TRUE(app.desktop.calls().empty());
}

TEST(DialogAreaWithoutWindows, EveryDialogIsRefused) {
  // Built without a desktop, so every command fails at the desktop lookup.
  fw::testing::PluginApp app(dialog_plugin(std::make_shared<acl::PickedPaths>()), {},
                             /*with_desktop=*/false);
  auto caller = app.caller("dialog");
  for (const char* command : {"open", "save", "message"}) {
    // The arguments are valid for all three commands; the extra "message" key does not stop an
    // open or save, so each fails only for lack of windows.
    auto a = caller.wait(command, R"({"message": "x"})");
    EXPECT_FALSE(a.ok) << command;
    EXPECT_EQ(a.text(), "this host has no windows") << command;
  }
}

}  // namespace
}  // namespace tl::plugins
