// The image area's rules: images made from pixels, from file bytes and from a file the page may
// read, held as resources of the calling document; decoding is the desktop's (a fake here).
#include "tl/plugins/image_plugin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tl/fw/testing/plugin_app.hpp"
#include "tl/fw/wide_text.hpp"

namespace tl::plugins {
namespace {

using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

// Runs one image plugin over a resource table and picked-path set that the tests also read and
// change directly.
class ImageArea : public ::testing::Test {
 protected:
  std::vector<std::unique_ptr<fw::Plugin>> area() {
    std::vector<std::unique_ptr<fw::Plugin>> p;
    p.push_back(make_image_plugin(resources, picked));
    return p;
  }
  // Builds {"rid": <id>} from the id answered by a making command, as "size" and "rgba" expect.
  std::string rid_args(const fw::testing::Answer& made) {
    return R"({"rid":)" + made.value().dump() + "}";
  }

  // Declared before app, because members are built in declaration order and app's initializer
  // calls area(), which needs both pointers.
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  std::shared_ptr<acl::PickedPaths> picked = std::make_shared<acl::PickedPaths>();
  fw::testing::PluginApp app{area()};
  // Its document field decides whose resources a call sees; one test switches it to reach another
  // document.
  fw::testing::PluginCaller image = app.caller("image");
};

// A 2 x 1 image needs exactly 2 * 1 * 4 = 8 bytes, and "rgba" gives them back unchanged.
TEST_F(ImageArea, NewTakesWidthTimesHeightTimesFourBytes) {
  auto made = image.wait("new", R"({"width":2,"height":1,"rgba":[1,2,3,4,5,6,7,8]})");
  ASSERT_TRUE(made.ok) << made.json;
  EXPECT_EQ(image.wait("size", rid_args(made)).value(),
            (nlohmann::json{{"width", 2}, {"height", 1}}));
  auto rgba = image.wait("rgba", rid_args(made));
  ASSERT_TRUE(rgba.ok && rgba.bytes) << rgba.json;
  EXPECT_EQ(*rgba.bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // An empty image is an image.
  EXPECT_TRUE(image.wait("new", R"({"width":0,"height":5,"rgba":[]})").ok);
  EXPECT_TRUE(app.desktop.calls().empty()) << "no decoder needed";
}

TEST_F(ImageArea, NewRefusesWhatDoesNotAddUp) {
  // Each row must fail. The last row carries no exact text: 256 is not a byte, so its message
  // comes from the byte reader and only its prefix is checked.
  const std::pair<const char*, const char*> rows[] = {
      {R"({"height":1,"rgba":[]})",
       "invalid args `width` for command `plugin:image|new`: command plugin:image|new missing "
       "required key width"},
      {R"({"width":16385,"height":1,"rgba":[]})",
       "invalid args `width` for command `plugin:image|new`: image larger than 16384 pixels on a "
       "side"},
      {R"({"width":1,"height":16385,"rgba":[]})",
       "invalid args `width` for command `plugin:image|new`: image larger than 16384 pixels on a "
       "side"},
      {R"({"width":1,"height":1,"rgba":[1,2,3]})",
       "invalid args `rgba` for command `plugin:image|new`: expected 4 bytes (width * height * "
       "4), got 3"},
      {R"({"width":1,"height":1,"rgba":[1,2,3,256]})", nullptr},  // no byte: the reader's text
  };
  for (const auto& [args, error] : rows) {
    auto a = image.wait("new", args);
    ASSERT_FALSE(a.ok) << args;
    if (error)
      EXPECT_EQ(a.text(), error);
    else
      EXPECT_EQ(a.text().rfind("invalid args `rgba` for command `plugin:image|new`: ", 0), 0u);
  }
  // None of the refused calls added a resource.
  EXPECT_EQ(resources->size(), 0u);
}

TEST_F(ImageArea, FromBytesAsksTheDesktopToDecodeThem) {
  auto made = image.wait("from_bytes", R"({"bytes":[9,8,7]})");
  ASSERT_TRUE(made.ok) << made.json;
  // The fake desktop records each decode with its byte count. For these 3 bytes it yields an image
  // 3 wide, as the "size" check asserts.
  EXPECT_EQ(app.desktop.calls(), Calls{"decode_image(3 bytes)"});
  EXPECT_EQ(image.wait("size", rid_args(made)).value()["width"], 3);

  // The next decode returns this error, and the reply carries its text unchanged.
  app.desktop.decoded = fw::error("decode image: not a PNG or JPEG picture");
  auto bad = image.wait("from_bytes", R"({"bytes":[1]})");
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.text(), "decode image: not a PNG or JPEG picture");

  app.desktop.clear_calls();
  auto missing = image.wait("from_bytes", "{}");
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.text(),
            "invalid args `bytes` for command `plugin:image|from_bytes`: command "
            "plugin:image|from_bytes missing required key bytes");
  EXPECT_TRUE(app.desktop.calls().empty()) << "nothing to decode";
  // Only the first call made an image: the failed decode and the missing argument stored nothing.
  EXPECT_EQ(resources->size(), 1u);
}

TEST_F(ImageArea, FromPathReadsOnlyWhatTheFileSystemPluginCouldRead) {
  std::random_device rd;
  // A random folder name keeps parallel or repeated runs from sharing files.
  const fs::path dir = fs::temp_directory_path() / ("tl-image-" + std::to_string(rd()));
  fs::create_directories(dir);
  std::ofstream(dir / "picked.png", std::ios::binary) << "PNG!";
  std::ofstream(dir / "other.png", std::ios::binary) << "PNG?";
  const std::string picked_path = fw::path_to_utf8_lossy(dir / "picked.png");
  const std::string other_path = fw::path_to_utf8_lossy(dir / "other.png");
  // Only picked.png is picked for the caller's document, and the app grants no file system, so
  // other.png lies outside what may be read.
  picked->add(image.document, acl::PickKind::OpenFile, picked_path);

  auto made = image.wait("from_path", R"({"path":)" + nlohmann::json(picked_path).dump() + "}");
  ASSERT_TRUE(made.ok) << made.json;
  EXPECT_EQ(app.desktop.calls(), Calls{"decode_image(4 bytes)"});

  // Without a grant of the file system, only the files picked in a dialog are reachable.
  app.desktop.clear_calls();
  auto refused = image.wait("from_path", R"({"path":)" + nlohmann::json(other_path).dump() + "}");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.text(), "forbidden path: " + other_path);
  EXPECT_TRUE(app.desktop.calls().empty()) << "nothing was read";
  std::error_code ec;
  // Removal with an error code, so a cleanup failure cannot throw.
  fs::remove_all(dir, ec);
}

TEST_F(ImageArea, AnImageIsItsDocumentsOnly) {
  auto made = image.wait("new", R"({"width":1,"height":1,"rgba":[1,2,3,4]})");
  ASSERT_TRUE(made.ok);
  const std::string rid = made.value().dump();
  // The resource stays under document 1; seen from document 2, both lookups answer "resource not
  // found" with the id's text.
  image.document = 2;
  for (const char* command : {"size", "rgba"})
    EXPECT_EQ(image.wait(command, rid_args(made)).text(), "resource not found: " + rid) << command;
  // A missing rid is an argument error, reported before any lookup.
  EXPECT_EQ(image.wait("rgba", "{}").text(),
            "invalid args `rid` for command `plugin:image|rgba`: command plugin:image|rgba missing "
            "required key rid");
}

// A host built with with_desktop=false answers decode requests with "this host has no windows",
// while "new" works without a decoder.
TEST(ImageAreaWithoutWindows, DecodingNeedsTheDesktopButNewDoesNot) {
  auto resources = std::make_shared<ResourceTable>();
  std::vector<std::unique_ptr<fw::Plugin>> p;
  p.push_back(make_image_plugin(resources, std::make_shared<acl::PickedPaths>()));
  fw::testing::PluginApp app(std::move(p), {}, /*with_desktop=*/false);
  auto image = app.caller("image");
  EXPECT_EQ(image.wait("from_bytes", R"({"bytes":[1]})").text(), "this host has no windows");
  EXPECT_TRUE(image.wait("new", R"({"width":1,"height":1,"rgba":[1,2,3,4]})").ok);
}

}  // namespace
}  // namespace tl::plugins
