#pragma once
// A trusted folder "inside" and a folder "outside" beside it, made fresh for each test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tl/disk/beneath.hpp"

namespace tl::disk::testing {

class DiskFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("tl-disk-" + std::to_string(std::random_device{}()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    inside = root / "inside";
    outside = root / "outside";
    std::filesystem::create_directories(inside);
    std::filesystem::create_directories(outside);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  static void put(const std::filesystem::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string text_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Empty when this account can make symbolic links here, else why not: Windows allows them only
  // to privileged accounts or in developer mode, and Wine not at all.
  std::string links_unavailable() const {
#ifdef _WIN32
    std::error_code ec;
    std::filesystem::create_directory_symlink(outside, root / "probe-link", ec);
    if (ec) return ec.message();
    std::filesystem::remove(root / "probe-link", ec);
#endif
    return {};
  }
  Place at(std::vector<std::string> names) const { return Place{inside, std::move(names)}; }
  // The trusted folder itself, open.
  Folder top() const {
    std::error_code ec;
    auto p = open_parent(at({}), ec);
    EXPECT_FALSE(ec) << ec.message();
    return std::move(p.folder);
  }

  std::filesystem::path root, inside, outside;
};

}  // namespace tl::disk::testing
