#pragma once
// The dialog plugin: open and save dialogs and message boxes, modal to the calling window and shown
// without blocking the event loop. A confirmed open or save adds exactly the picked paths to
// `picked`, the file-system plugin's allowed paths, for the calling document and for what the
// dialog picked them (a file to read, a path to write, a folder to list and read below), until
// that document goes away.
#include <memory>
#include <string>
#include <vector>

#include "tl/acl/fs_scope.hpp"
#include "tl/fw/args.hpp"
#include "tl/fw/desktop.hpp"
#include "tl/fw/plugin.hpp"

namespace tl::plugins {

std::unique_ptr<fw::Plugin> make_dialog_plugin(std::shared_ptr<acl::PickedPaths> picked);

// The button labels of a message: `buttons` "Ok", "OkCancel", "YesNo" or "YesNoCancel" (default
// "Ok"), with `okLabel` / `cancelLabel` in place of the standard texts.
fw::Result<std::vector<std::string>> message_buttons(const fw::Args& args);
fw::Result<fw::FileDialogRequest> file_dialog_request(const fw::Args& args, bool save);

}  // namespace tl::plugins
