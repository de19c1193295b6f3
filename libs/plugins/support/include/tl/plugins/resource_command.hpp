#pragma once
// A command on one of the calling document's resources, the one its "rid" argument names.
#include <cstdint>
#include <memory>
#include <utility>

#include "tl/plugins/answer_off_main.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins {

// Answers `job(args, resource)` on the blocking pool, with the arguments read there; a call
// without a "rid" gets the argument error, one whose id is not the calling document's T gets
// "resource not found: {rid}". `job` returns an fw::Reply.
template <class T, class Job>
void answer_off_main_with_resource(fw::PluginCall& call, std::shared_ptr<ResourceTable> resources,
                                   Job job) {
  answer_off_main_with_args(call,
                            [job = std::move(job), resources = std::move(resources)](
                                const fw::Args& args, std::uint64_t document) -> fw::Reply {
                              auto resource = resources->get<T>(document, args);
                              if (!resource) return fw::Reply::failure(resource.error());
                              return job(args, **resource);
                            });
}

}  // namespace tl::plugins
