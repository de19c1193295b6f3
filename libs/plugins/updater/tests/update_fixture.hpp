#pragma once
// An installed program folder with its list of files, update artefacts of it, a key pair and
// release signatures, all in a fresh temporary folder.
#include <elf.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tl/minisign/minisign.hpp"
#include "tl/minisign/release_comment.hpp"
#include "tl/plugins/updater/download_file.hpp"
#include "tl/plugins/updater/install.hpp"
#include "tl/plugins/updater/manifest.hpp"

namespace tl::plugins::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

#if defined(__aarch64__)
constexpr std::uint16_t kThisMachine = EM_AARCH64, kOtherMachine = EM_X86_64;
#else
constexpr std::uint16_t kThisMachine = EM_X86_64, kOtherMachine = EM_AARCH64;
#endif

// A stand-in program: the ELF header of an executable for `machine`, then "version V\n". The
// updater reads no more of a program than its header.
inline std::string program_bytes(const std::string& version, std::uint16_t machine = kThisMachine) {
  Elf64_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = ELFCLASS64;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_DYN;
  h.e_machine = machine;
  h.e_version = EV_CURRENT;
  h.e_ehsize = sizeof h;
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + "version " + version + "\n";
}

// The version a stand-in program says it is, or "" for anything else.
inline std::string program_version(const fs::path& p) {
  auto text = read_text(p);
  return text.size() > sizeof(Elf64_Ehdr) ? text.substr(sizeof(Elf64_Ehdr)) : "";
}

// Every entry below a folder with its kind and content, to see that nothing changed.
inline std::map<std::string, std::string> tree_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    auto rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink())
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "folder";
    else
      out[rel] = read_text(it->path());
  }
  return out;
}

// Runs `body` on a thread of its own without the powers that let root pass over file modes, so
// that a test run as root (as on CI) meets the modes a user meets.
inline void as_a_user(const std::function<void()>& body) {
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    // A thread's own capabilities: the raw calls change this thread only.
    if (::syscall(SYS_capget, &header, caps) == 0) {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        caps[cap / 32].effective &= ~(1u << (cap % 32));
      ::syscall(SYS_capset, &header, caps);
    }
    body();
  }).join();
}

// A download holding the bytes of `file`, sealed, as the plugin hands it to the install.
inline std::shared_ptr<updater::DownloadFile> download_of(const fs::path& file) {
  std::shared_ptr<updater::DownloadFile> d = updater::DownloadFile::create("").value();
  auto bytes = read_text(file);
  (void)d->append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  (void)d->seal();
  return d;
}

struct PackOptions {
  bool with_program = true;
  std::uint16_t machine = kThisMachine;
  mode_t program_mode = 0755;
  bool script = false;  // the program is a shell script, no ELF file
  bool with_list = true;
  bool unlisted_file = false;  // a file the list does not name
  std::size_t padding = 0;     // a listed file of this many bytes, share/padding.bin
};

struct UpdateFolders {
  fs::path root, installed, executable, served;
  updater::FileId running;  // the installed program at start plays the running one
  int running_fd = -1;      // held open as a running program holds its file
  minisign::SecretKey key = minisign::generate_key();

  UpdateFolders() {
    char tmpl[] = "/tmp/tl-update-XXXXXX";
    root = mkdtemp(tmpl);
    installed = root / "install" / "tessaloume";
    executable = installed / "bin" / "tessaloume";
    served = root / "served";
    fs::create_directories(served);
    write_text(executable, program_bytes("1.5.0"));
    fs::permissions(executable, fs::perms(0755));
    write_text(installed / "share" / "old-only.txt", "old\n");
    write_text(installed / "share" / "tessaloume" / "files.txt",
               "bin/tessaloume\nshare/old-only.txt\nshare/tessaloume/files.txt\n");
    restarted();
  }
  ~UpdateFolders() {
    if (running_fd >= 0) ::close(running_fd);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The program in the folder now is the one that runs, as after a restart.
  void restarted() {
    if (running_fd >= 0) ::close(running_fd);
    running_fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    running = updater::InstallTarget::of(executable).running;
  }
  updater::InstallTarget target() const {
    // The tests run as root on CI: the refusal to update as root is a test of its own.
    return {installed, executable, false, running};
  }
  // Packs a program folder of `version` as served/NAME (one top folder, as CPack makes it).
  fs::path pack(const std::string& name, const std::string& version, PackOptions o = {}) {
    auto top = root / "pack" / ("tessaloume-" + version + "-Linux");
    fs::remove_all(root / "pack");
    std::string list;
    if (o.with_program) {
      write_text(top / "bin" / "tessaloume", o.script ? "#!/bin/sh\necho " + version + "\n"
                                                      : program_bytes(version, o.machine));
      fs::permissions(top / "bin" / "tessaloume", fs::perms(o.program_mode));
      list += "bin/tessaloume\n";
    }
    write_text(top / "share" / "new.txt", "new\n");
    list += "share/new.txt\nshare/tessaloume/files.txt\n";
    if (o.unlisted_file) write_text(top / "share" / "stray.txt", "stray\n");
    if (o.padding) {
      write_text(top / "share" / "padding.bin", std::string(o.padding, 'p'));
      list += "share/padding.bin\n";
    }
    if (o.with_list) write_text(top / "share" / "tessaloume" / "files.txt", list);
    auto out = served / name;
    fs::create_directories(out.parent_path());
    std::string cmd = "tar -czf '" + out.string() + "' -C '" + (root / "pack").string() + "' '" +
                      top.filename().string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return out;
  }
  // The archives of make_archives.py, each with one hostile member, in served/hostile/.
  fs::path hostile_archives() {
    auto program = root / "program";
    write_text(program, program_bytes("9.0.0"));
    auto out = served / "hostile";
    fs::create_directories(out);
    std::string cmd = "python3 '" TL_UPDATER_TESTS_DIR "/make_archives.py' '" + program.string() +
                      "' '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return out;
  }
  // The Base64 of a release signature of `file` by `by`, as the release tool makes it: its
  // trusted comment names the file, `version`, `platform` and the file's size.
  static std::string signature(const minisign::SecretKey& by, const fs::path& file,
                               const std::string& version,
                               const std::string& platform = updater::platform_key()) {
    minisign::ReleaseComment c{0, file.filename().string(), version, platform, fs::file_size(file)};
    return signature_with_comment(by, file, minisign::release_comment_text(c).value());
  }
  static std::string signature_with_comment(const minisign::SecretKey& by, const fs::path& file,
                                            const std::string& comment) {
    return b64(minisign::sign_file(by, file, comment).value());
  }
  static std::string b64(const std::string& text) {
    return minisign::base64_encode(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  std::string pubkey_b64() const { return b64(minisign::public_key_file(key.public_key())); }
  fs::path previous() const { return updater::previous_copy(installed); }
  // Every entry beside the installed folder, by name.
  std::set<std::string> beside() const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(installed.parent_path()))
      if (e.path() != installed) out.insert(e.path().filename().string());
    return out;
  }
  // Entries left beside the installed folder (unpacked updates, old copies), the previous copy
  // an update keeps until the next start not counted.
  std::size_t leftovers() const {
    std::size_t n = 0;
    for (auto& e : fs::directory_iterator(installed.parent_path()))
      if (e.path() != installed && e.path() != previous()) ++n;
    return n;
  }
};

}  // namespace tl::plugins::testing
