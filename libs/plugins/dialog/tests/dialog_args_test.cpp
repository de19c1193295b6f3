/*
 * Tests the two argument parsers on their own, with no app or desktop: default and overridden
 * button labels, the exact text for an unknown button variant, the dialog kind chosen by `save`
 * and `directory`, and the rejection of badly shaped filters.
 */
#include <gtest/gtest.h>

#include "tl/plugins/dialog_plugin.hpp"

namespace tl::plugins {
namespace {

using Labels = std::vector<std::string>;

// The command name given to Args appears in error texts. A failing row is reported here and
// returns an empty list, so the row shows a mismatch instead of reading a failed result.
Labels buttons(const std::string& args) {
  fw::Args a("plugin:dialog|message", args);
  auto r = message_buttons(a);
  EXPECT_TRUE(r.ok()) << args << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? *r : Labels{};
}

TEST(DialogArgs, MessageButtonsTakeTheirLabels) {
  const std::pair<const char*, Labels> rows[] = {
      {R"({})", {"Ok"}},
      {R"({"buttons": "OkCancel"})", {"Ok", "Cancel"}},
      {R"({"buttons": "YesNo"})", {"Yes", "No"}},
      {R"({"buttons": "YesNoCancel"})", {"Yes", "No", "Cancel"}},
      {R"({"buttons": "OkCancel", "okLabel": "Save", "cancelLabel": "Keep"})", {"Save", "Keep"}},
      {R"({"okLabel": "Got it"})", {"Got it"}},
  };
  for (const auto& [args, want] : rows) EXPECT_EQ(buttons(args), want) << args;
  // The error text has the form "invalid args `key` for command `name`: " followed by the reason.
  fw::Args bad("plugin:dialog|message", R"({"buttons": "Maybe"})");
  EXPECT_EQ(message_buttons(bad).error(),
            "invalid args `buttons` for command `plugin:dialog|message`: unknown variant `Maybe`, "
            "expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`");
}

TEST(DialogArgs, FileDialogRequestsReadFiltersAndKinds) {
  fw::Args open("plugin:dialog|open",
                R"({"title": "Open", "multiple": true, "directory": false,
                    "filters": [{"name": "Designs", "extensions": ["vemb", "dst"]}]})");
  auto r = file_dialog_request(open, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->kind, fw::FileDialogRequest::Kind::OpenFiles);
  EXPECT_TRUE(r->multiple);
  ASSERT_EQ(r->filters.size(), 1u);
  EXPECT_EQ(r->filters[0].extensions, (Labels{"vemb", "dst"}));

  fw::Args folder("plugin:dialog|open", R"({"directory": true})");
  // `directory` alone turns an open into a folder pick.
  EXPECT_EQ(file_dialog_request(folder, false)->kind, fw::FileDialogRequest::Kind::OpenFolders);
  fw::Args save("plugin:dialog|save", R"({"defaultPath": "rose.dst", "multiple": true})");
  auto s = file_dialog_request(save, true);
  EXPECT_EQ(s->kind, fw::FileDialogRequest::Kind::Save);
  EXPECT_FALSE(s->multiple);  // a save picks one path
  EXPECT_EQ(s->default_path, "rose.dst");

  // The three shapes checked: filters that are not an array, an entry without `extensions`, and an
  // extension that is not a string.
  for (const char* bad : {R"({"filters": {"name": "x"}})", R"({"filters": [{"name": "x"}]})",
                          R"({"filters": [{"name": "x", "extensions": [1]}]})"})
    EXPECT_FALSE(file_dialog_request(fw::Args("plugin:dialog|open", bad), false).ok()) << bad;
}

}  // namespace
}  // namespace tl::plugins
