#include <gtest/gtest.h>

#include "tl/plugins/resource_table.hpp"

namespace tl::plugins {
namespace {

// Counts how many are alive, so a test sees when a resource is really freed.
struct Counted : Resource {
  explicit Counted(int* alive) : alive(alive) { ++*alive; }
  ~Counted() override { --*alive; }
  int* alive;
};
struct Other : Resource {};

TEST(ResourceTable, IdsArePositiveAndNeverReused) {
  ResourceTable t;
  int alive = 0;
  auto a = t.add(1, std::make_shared<Counted>(&alive));
  ASSERT_TRUE(t.close(1, a).ok());
  auto b = t.add(1, std::make_shared<Counted>(&alive));
  EXPECT_GT(a, 0u);
  EXPECT_NE(a, b);
}

TEST(ResourceTable, ClosedForeignAndWrongKindIdsAreNotFound) {
  ResourceTable t;
  int alive = 0;
  auto rid = t.add(1, std::make_shared<Counted>(&alive));
  const auto text = "resource not found: " + std::to_string(rid);
  EXPECT_EQ(t.get<Counted>(2, rid).error(), text);  // another document's
  EXPECT_EQ(t.close(2, rid).error(), text);
  EXPECT_EQ(t.get<Other>(1, rid).error(), text);  // not what the command works on
  EXPECT_TRUE(t.get<Counted>(1, rid).ok());
  ASSERT_TRUE(t.close(1, rid).ok());
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(t.close(1, rid).error(), text);  // closing twice
  EXPECT_EQ(t.get<Counted>(1, rid).error(), text);
  EXPECT_EQ(t.close(1, 999).error(), "resource not found: 999");
}

TEST(ResourceTable, AResourceInUseLivesUntilItsUserLetsGo) {
  ResourceTable t;
  int alive = 0;
  auto rid = t.add(1, std::make_shared<Counted>(&alive));
  auto held = t.get<Counted>(1, rid);
  ASSERT_TRUE(t.close(1, rid).ok());
  EXPECT_EQ(alive, 1);
  held = fw::error("gone");
  EXPECT_EQ(alive, 0);
}

TEST(ResourceTable, ADocumentGoingAwayFreesOnlyItsOwn) {
  ResourceTable t;
  int alive = 0;
  auto mine = t.add(1, std::make_shared<Counted>(&alive));
  t.add(1, std::make_shared<Counted>(&alive));
  auto theirs = t.add(2, std::make_shared<Counted>(&alive));
  t.close_document(1);
  EXPECT_EQ(alive, 1);
  EXPECT_FALSE(t.get<Counted>(1, mine).ok());
  EXPECT_TRUE(t.get<Counted>(2, theirs).ok());
}

}  // namespace
}  // namespace tl::plugins
