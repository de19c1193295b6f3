/*
 * Builds the "fs" command plugin. Each path command declares the access it needs, and on_path
 * wraps its job so that, off the main thread, the access is worked out, the path is checked into a
 * disk::Place, and only then the file_ops function runs. Commands that open a line reader or a
 * file handle store it in the shared resource table under the calling document and reply with what
 * add returns; read_text_file_lines_next and write then work on such a stored resource. Every
 * reply turns a Result into a value or its error text.
 */
#include "tl/plugins/fs_plugin.hpp"

#include "tl/fw/utf8.hpp"
#include "tl/plugins/checked_place.hpp"
#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/file_ops.hpp"
#include "tl/plugins/resource_command.hpp"

namespace tl::plugins {
namespace {

using acl::FsAccess;
using nlohmann::json;

// A successful void result becomes a null reply; a failure passes its error text through
// unchanged.
fw::Reply reply_void(const fw::Result<void>& r) {
  return r ? fw::Reply::null() : fw::Reply::failure(r.error());
}

// Each flag is an optional boolean that defaults to false; the first argument of the wrong type
// stops the loop and its error is returned, so a partly read mode is never used.
fw::Result<files::FileHandle::Mode> open_mode(const fw::Args& args) {
  files::FileHandle::Mode mode;
  for (auto [key, flag] : {std::pair{"read", &mode.read},
                           {"write", &mode.write},
                           {"append", &mode.append},
                           {"create", &mode.create},
                           {"truncate", &mode.truncate},
                           {"createNew", &mode.create_new}}) {
    auto v = optional_bool(args, key, false);
    if (!v) return std::move(v).take_error();
    *flag = *v;
  }
  return mode;
}

// What `open` does with its file: a file picked to open is not written through a handle, nor is
// a path picked to save read.
fw::Result<FsAccess> open_needs(const fw::Args& args) {
  auto mode = open_mode(args);
  if (!mode) return std::move(mode).take_error();
  // A mode whose writes() is false needs only Read; one that writes and also reads needs both, so
  // a read-write handle is refused on a path that was only picked for saving.
  if (!mode->writes()) return FsAccess::Read;
  return mode->read ? FsAccess::Read | FsAccess::Write : FsAccess::Write;
}

class FsPlugin final : public CommandPlugin {
 public:
  FsPlugin(std::shared_ptr<const acl::PickedPaths> picked, std::shared_ptr<ResourceTable> resources)
      : CommandPlugin("fs"), picked_(std::move(picked)), resources_(std::move(resources)) {
    // Needs only Meta access and replies with the JSON literal true or false; files::exists
    // reports a missing parent folder as false, not as a failure.
    on_path("exists", FsAccess::Meta, [](const fw::Args&, const disk::Place& p) -> fw::Reply {
      auto r = files::exists(p);
      return r ? fw::Reply::value_json(*r ? "true" : "false") : fw::Reply::failure(r.error());
    });
    on_path("mkdir", FsAccess::MakeFolder,
            [](const fw::Args& args, const disk::Place& p) -> fw::Reply {
              // recursive defaults to false, so mkdir fails when the folder already exists or its
              // parent is missing.
              auto recursive = optional_bool(args, "recursive", false);
              if (!recursive) return fw::Reply::failure(recursive.error());
              return reply_void(files::make_dir(p, *recursive));
            });
    on_path("read_dir", FsAccess::List, [](const fw::Args&, const disk::Place& p) -> fw::Reply {
      auto entries = files::read_dir(p);
      if (!entries) return fw::Reply::failure(entries.error());
      // The three flags stay separate, so a FIFO or socket is listed with all three false.
      json out = json::array();
      for (const auto& e : *entries)
        out.push_back({{"name", e.name},
                       {"isDirectory", e.is_directory},
                       {"isFile", e.is_file},
                       {"isSymlink", e.is_symlink}});
      return reply_of(out);
    });
    on_path("read_file", FsAccess::Read, [](const fw::Args&, const disk::Place& p) -> fw::Reply {
      auto bytes = files::read_all(p);
      if (!bytes) return fw::Reply::failure(bytes.error());
      return fw::Reply::byte_array(std::move(bytes).value());
    });
    on_path("read_text_file", FsAccess::Read,
            [](const fw::Args&, const disk::Place& p) -> fw::Reply {
              auto bytes = files::read_all(p);
              if (!bytes) return fw::Reply::failure(bytes.error());
              // Bytes that are not valid UTF-8 are replaced rather than failing the whole read.
              std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
              return reply_of(json(fw::lossy_utf8(text)));
            });
    on_path("write_file", FsAccess::Write,
            [](const fw::Args& args, const disk::Place& p) -> fw::Reply {
              auto data = args.bytes("data");
              if (!data) return fw::Reply::failure(data.error());
              auto append = optional_bool(args, "append", false);
              if (!append) return fw::Reply::failure(append.error());
              // create defaults to true here, unlike the handle flags in open_mode, so a plain
              // write_file makes a missing file.
              auto create = optional_bool(args, "create", true);
              if (!create) return fw::Reply::failure(create.error());
              return reply_void(files::write_all(p, *data, *append, *create));
            });
    on_path("read_text_file_lines", FsAccess::Read,
            [this](const fw::Args&, const disk::Place& p, std::uint64_t document) -> fw::Reply {
              auto reader = files::LineReader::open(p);
              if (!reader) return fw::Reply::failure(reader.error());
              // The reader is kept in the resource table under the calling document, and the reply
              // carries what add returns.
              return reply_of(resources_->add(document, std::move(reader).value()));
            });
    on_path(
        "open", open_needs,
        [this](const fw::Args& args, const disk::Place& p, std::uint64_t document) -> fw::Reply {
          auto mode = open_mode(args);
          if (!mode) return fw::Reply::failure(mode.error());
          auto handle = files::FileHandle::open(p, *mode);
          if (!handle) return fw::Reply::failure(handle.error());
          return reply_of(resources_->add(document, std::move(handle).value()));
        });
    on("read_text_file_lines_next", [this](fw::PluginCall& call) {
      answer_off_main_with_resource<files::LineReader>(
          call, resources_, [](const fw::Args&, files::LineReader& reader) -> fw::Reply {
            auto line = reader.next();
            if (!line) return fw::Reply::failure(line.error());
            // The end of the file is answered as a null line, not a failure; an empty line is the
            // empty string.
            return reply_of(json{{"line", *line ? json(**line) : json()}});
          });
    });
    on("write", [this](fw::PluginCall& call) {
      answer_off_main_with_resource<files::FileHandle>(
          call, resources_, [](const fw::Args& args, files::FileHandle& f) -> fw::Reply {
            auto data = args.bytes("data");
            if (!data) return fw::Reply::failure(data.error());
            // FileHandle::write either writes all of data or fails, so the count in the reply is
            // always data.size().
            auto n = f.write(*data);
            return n ? reply_of(json(*n)) : fw::Reply::failure(n.error());
          });
    });
  }

 private:
  // A command on a checked place: the check (it touches no disk) and the work on the pool, for
  // what the command does there (`needs`: an access, or a function of the call's arguments).
  // The call's argument text travels with the job.
  template <class Needs, class Job>
  void on_path(std::string name, Needs needs, Job job) {
    on(std::move(name), [this, needs, job](fw::PluginCall& call) {
      // The grant is moved out of the call into a shared_ptr, so the copied job lambda shares that
      // one grant instead of copying it.
      auto app = call.invocation.app;
      auto grant = std::make_shared<fw::Grant>(std::move(call.grant));
      answer_off_main_with_args(
          call, [=, picked = picked_](const fw::Args& args, std::uint64_t document) -> fw::Reply {
            // Meta is only a starting value: both branches below overwrite it, with a function's
            // Result or with the fixed access.
            fw::Result<FsAccess> access = FsAccess::Meta;
            // Chosen at compile time: a callable such as open_needs is given the arguments,
            // anything else is used as the access itself.
            if constexpr (std::is_invocable_v<Needs, const fw::Args&>) {
              access = needs(args);
            } else {
              access = needs;
            }
            if (!access) return fw::Reply::failure(access.error());
            // The check uses the grant taken at call time, the plugin's picked paths and the
            // document the call came from.
            auto place = checked_place(args, app->paths(), *grant, picked, document, *access);
            if (!place) return fw::Reply::failure(place.error());
            // Jobs that accept the document, those that add resources, receive it; the others get
            // only the arguments and the place.
            if constexpr (std::is_invocable_v<Job, const fw::Args&, const disk::Place&,
                                              std::uint64_t>) {
              return job(args, *place, document);
            } else {
              return job(args, *place);
            }
          });
    });
  }

  // Paths handed out by dialogs, read on every check; held as const, so the plugin never adds to
  // it.
  std::shared_ptr<const acl::PickedPaths> picked_;
  // Open readers and handles per document; the resource commands find theirs here.
  std::shared_ptr<ResourceTable> resources_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_fs_plugin(std::shared_ptr<const acl::PickedPaths> picked,
                                           std::shared_ptr<ResourceTable> resources) {
  return std::make_unique<FsPlugin>(std::move(picked), std::move(resources));
}

}  // namespace tl::plugins
