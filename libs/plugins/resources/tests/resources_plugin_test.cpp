// The core resources area frees what a document held when the document goes away.
#include <gtest/gtest.h>

#include "tl/fw/app.hpp"
#include "tl/plugins/resources_plugin.hpp"

namespace tl::plugins {
namespace {

TEST(ResourcesArea, FreesADocumentsResourcesWhenTheDocumentGoes) {
  auto table = std::make_shared<ResourceTable>();
  fw::Builder builder;
  builder.plugin(make_resources_plugin(table));
  // The document-gone hook must be registered during build for document_gone below to reach the
  // table.
  auto built = builder.build(fw::Context{}, fw::Paths("com.example.app", std::nullopt));
  ASSERT_TRUE(built.ok());
  // Each resource is watched through a weak_ptr, which expires once the table drops the last
  // owner.
  auto gone = std::make_shared<Resource>(ResourceKind::File);
  std::weak_ptr<Resource> watched_gone = gone;
  // add takes ownership, so the local pointer no longer keeps the resource alive.
  ASSERT_TRUE(table->add(7, std::move(gone)).ok());
  auto kept_resource = std::make_shared<Resource>(ResourceKind::File);
  std::weak_ptr<Resource> watched_kept = kept_resource;
  auto kept = table->add(8, std::move(kept_resource)).value();
  // Only document 7's entries go; document 8's resource stays and its id still reads.
  built->app->document_gone(7);
  EXPECT_TRUE(watched_gone.expired());
  EXPECT_FALSE(watched_kept.expired());
  EXPECT_TRUE(table->get<Resource>(8, kept).ok());
  built->app->runtime().shutdown();
}

}  // namespace
}  // namespace tl::plugins
