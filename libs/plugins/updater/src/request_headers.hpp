#pragma once
// The headers a page adds to the manifest's request.
#include "tl/fw/args.hpp"
#include "tl/plugins/http/client.hpp"

namespace tl::plugins::updater {

// `headers`: a list of [name, value] pairs or an object of texts, null or left out for none.
// Entries of another shape are skipped; a name or value that HTTP does not allow is an argument
// error.
fw::Result<http::HeaderList> read_headers(const fw::Args& args);

}  // namespace tl::plugins::updater
