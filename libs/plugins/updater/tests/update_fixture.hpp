#pragma once
// An installed program folder, an update artefact of it, a key pair and a manifest, all in a fresh
// temporary folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tl/minisign/minisign.hpp"

namespace tl::plugins::testing {

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct UpdateFolders {
  std::filesystem::path root, installed, executable, served;
  minisign::SecretKey key = minisign::generate_key();

  UpdateFolders() {
    char tmpl[] = "/tmp/tl-update-XXXXXX";
    root = mkdtemp(tmpl);
    installed = root / "install" / "tessaloume";
    executable = installed / "bin" / "tessaloume";
    served = root / "served";
    std::filesystem::create_directories(served);
    write_text(executable, "version 1.5.0\n");
    write_text(installed / "share" / "old-only.txt", "old\n");
  }
  ~UpdateFolders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Packs a program folder of `version` as served/NAME (one top folder, as CPack makes it).
  std::filesystem::path pack(const std::string& name, const std::string& version,
                             bool with_program = true) {
    auto top = root / "pack" / ("tessaloume-" + version + "-Linux");
    std::filesystem::remove_all(root / "pack");
    if (with_program) write_text(top / "bin" / "tessaloume", "version " + version + "\n");
    write_text(top / "share" / "new.txt", "new\n");
    auto out = served / name;
    std::string cmd = "tar -czf '" + out.string() + "' -C '" + (root / "pack").string() + "' '" +
                      top.filename().string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return out;
  }
  // The Base64 of a .minisig file for `file`, signed by `by`.
  static std::string signature(const minisign::SecretKey& by, const std::filesystem::path& file) {
    auto text =
        minisign::sign_file(by, file, "timestamp:0\tfile:" + file.filename().string()).value();
    return minisign::base64_encode(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  std::string pubkey_b64() const {
    auto text = minisign::public_key_file(key.public_key());
    return minisign::base64_encode(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  // Folders left beside the installed one (unpacked updates, old copies).
  std::size_t leftovers() const {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(installed.parent_path()))
      if (e.path() != installed) ++n;
    return n;
  }
};

}  // namespace tl::plugins::testing
