// Reading the clipboard through a fake desktop: the text as it is, the picture as an image resource
// of the calling document.
#include "tl/plugins/clipboard_plugin.hpp"

#include <gtest/gtest.h>

#include "tl/fw/testing/plugin_app.hpp"
#include "tl/plugins/image_plugin.hpp"

namespace tl::plugins {
namespace {

using Calls = std::vector<std::string>;

// Builds an app with the clipboard and image plugins sharing one ResourceTable, so an id from
// read_image can be read with the image commands.
class ClipboardRead : public ::testing::Test {
 protected:
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  // resources is declared before app, so it is already made when this lambda runs during app's
  // initialisation.
  fw::testing::PluginApp app{[this] {
    std::vector<std::unique_ptr<fw::Plugin>> p;
    p.push_back(make_clipboard_plugin(resources));
    p.push_back(make_image_plugin(resources, std::make_shared<acl::PickedPaths>()));
    return p;
  }()};
  fw::testing::PluginCaller clipboard = app.caller("clipboard-manager");
};

TEST_F(ClipboardRead, TextIsAnsweredAsTheDesktopHoldsIt) {
  // Non-ASCII UTF-8 bytes, a newline and a tab show that the text arrives unchanged.
  app.desktop.clipboard = std::string("Rose \xC3\xA9t\xC3\xA9\n\tline two");
  auto a = clipboard.wait("read_text", "{}");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value(), "Rose \xC3\xA9t\xC3\xA9\n\tline two");
  app.desktop.clipboard = fw::error("the clipboard holds no text");
  a = clipboard.wait("read_text", "{}");
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.text(), "the clipboard holds no text");
  // Two reads give two desktop calls: nothing is cached between commands.
  EXPECT_EQ(app.desktop.calls(), (Calls{"clipboard_text()", "clipboard_text()"}));
  EXPECT_TRUE(app.desktop.off_main_calls().empty()) << "the clipboard is the main thread's";
}

TEST_F(ClipboardRead, APictureBecomesAnImageOfTheCallingDocument) {
  // Two pixels wide and one high: 2 × 1 × 4 RGBA bytes = 8.
  app.desktop.clipboard_picture = fw::RgbaImage{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1};
  clipboard.document = 7;
  auto a = clipboard.wait("read_image", "{}");
  ASSERT_TRUE(a.ok) << a.json;
  // dump gives the id as JSON text, which is spliced into the image commands' arguments.
  const std::string rid = a.value()["rid"].dump();

  auto image = app.caller("image");
  image.document = 7;
  EXPECT_EQ(image.wait("size", R"({"rid":)" + rid + "}").value(),
            (nlohmann::json{{"width", 2}, {"height", 1}}));
  auto rgba = image.wait("rgba", R"({"rid":)" + rid + "}");
  ASSERT_TRUE(rgba.ok && rgba.bytes);
  EXPECT_EQ(*rgba.bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The same id under document 8 is not found, because resources belong to the document that made
  // them.
  image.document = 8;  // another page
  EXPECT_EQ(image.wait("size", R"({"rid":)" + rid + "}").text(), "resource not found: " + rid);

  app.desktop.clipboard_picture = fw::error("the clipboard holds no image");
  auto none = clipboard.wait("read_image", "{}");
  ASSERT_FALSE(none.ok);
  EXPECT_EQ(none.text(), "the clipboard holds no image");
  // The failed read added nothing; only the earlier image is in the table.
  EXPECT_EQ(resources->size(), 1u);
  EXPECT_TRUE(app.desktop.off_main_calls().empty());
}

TEST(ClipboardReadWithoutWindows, AnswersThatTheHostHasNone) {
  std::vector<std::unique_ptr<fw::Plugin>> p;
  p.push_back(make_clipboard_plugin(std::make_shared<ResourceTable>()));
  // With no desktop, both commands must answer the same error.
  fw::testing::PluginApp app(std::move(p), {}, /*with_desktop=*/false);
  for (const char* command : {"read_text", "read_image"})
    EXPECT_EQ(app.caller("clipboard-manager").wait(command, "{}").text(),
              "this host has no windows");
}

}  // namespace
}  // namespace tl::plugins
