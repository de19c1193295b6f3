/*
 * Tests the resource table's ids, ownership and per-kind limits, and the id range set. Counted
 * tracks live instances through a shared counter, so a test can see exactly when the table or a
 * holder releases a resource. Other is a second type of the same kind; it shows that get checks
 * the stored type as well as the document.
 */
#include <gtest/gtest.h>

#include "tl/plugins/id_ranges.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins {
namespace {

// Counts how many are alive, so a test sees when a resource is really freed.
struct Counted : Resource {
  explicit Counted(int* alive, ResourceKind kind = ResourceKind::File)
      : Resource(kind), alive(alive) {
    ++*alive;
  }
  ~Counted() override { --*alive; }
  int* alive;
};
struct Other : Resource {
  Other() : Resource(ResourceKind::File) {}
};

TEST(ResourceTable, IdsArePositiveAndNeverReused) {
  ResourceTable t;
  int alive = 0;
  // a is closed before b is added, so different ids show that a freed id is not handed out again.
  auto a = t.add(1, std::make_shared<Counted>(&alive)).value();
  ASSERT_TRUE(t.close(1, a).ok());
  auto b = t.add(1, std::make_shared<Counted>(&alive)).value();
  EXPECT_GT(a, 0u);
  EXPECT_NE(a, b);
}

TEST(ResourceTable, ClosedForeignAndWrongKindIdsAreNotFound) {
  ResourceTable t;
  int alive = 0;
  auto rid = t.add(1, std::make_shared<Counted>(&alive)).value();
  const auto text = "resource not found: " + std::to_string(rid);
  EXPECT_EQ(t.get<Counted>(2, rid).error(), text);  // another document's
  EXPECT_EQ(t.close(2, rid).error(), text);
  EXPECT_EQ(t.get<Other>(1, rid).error(), text);  // not what the command works on
  EXPECT_TRUE(t.get<Counted>(1, rid).ok());
  ASSERT_TRUE(t.close(1, rid).ok());
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(t.close(1, rid).error(), text);  // closing twice
  EXPECT_EQ(t.get<Counted>(1, rid).error(), text);
  // An id never issued gets the same not-found text.
  EXPECT_EQ(t.close(1, 999).error(), "resource not found: 999");
}

TEST(ResourceTable, AResourceInUseLivesUntilItsUserLetsGo) {
  ResourceTable t;
  int alive = 0;
  auto rid = t.add(1, std::make_shared<Counted>(&alive)).value();
  // held keeps its own shared reference, so closing removes the entry but not the object.
  auto held = t.get<Counted>(1, rid);
  ASSERT_TRUE(t.close(1, rid).ok());
  EXPECT_EQ(alive, 1);
  // Replacing the result drops that last reference, and the destructor runs.
  held = fw::error("gone");
  EXPECT_EQ(alive, 0);
}

TEST(ResourceTable, ADocumentGoingAwayFreesOnlyItsOwn) {
  ResourceTable t;
  int alive = 0;
  auto mine = t.add(1, std::make_shared<Counted>(&alive)).value();
  ASSERT_TRUE(t.add(1, std::make_shared<Counted>(&alive)).ok());
  auto theirs = t.add(2, std::make_shared<Counted>(&alive)).value();
  t.close_document(1);
  // Both of document 1's resources are freed and document 2's stays, so alive goes from 3 to 1.
  EXPECT_EQ(alive, 1);
  EXPECT_FALSE(t.get<Counted>(1, mine).ok());
  EXPECT_TRUE(t.get<Counted>(2, theirs).ok());
}

// A job of a document that went meanwhile finishes late: what it made is not kept for nobody.
TEST(ResourceTable, AGoneDocumentGetsNoNewResources) {
  ResourceTable t;
  int alive = 0;
  // Closing a document that never held anything still marks it gone.
  t.close_document(4);
  auto late = t.add(4, std::make_shared<Counted>(&alive));
  EXPECT_EQ(late.error(), "the page that asked for this has gone");
  // The refused resource was released inside add, so nothing stays alive and the table stays
  // empty.
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(t.size(), 0u);
  // Only document 4 is refused; other documents are unaffected.
  EXPECT_TRUE(t.add(5, std::make_shared<Counted>(&alive)).ok());
}

TEST(ResourceTable, EachKindIsBoundedPerDocument) {
  ResourceLimits limits;
  // The order is File, Fetch, Update, Image, matching the kind names the error texts use.
  limits.most = {3, 2, 1, 1};
  ResourceTable t(limits);
  int alive = 0;
  std::vector<std::uint64_t> files;
  for (int i = 0; i < 3; ++i) files.push_back(t.add(1, std::make_shared<Counted>(&alive)).value());
  auto refused = t.add(1, std::make_shared<Counted>(&alive));
  EXPECT_EQ(refused.error(), "too many files open: this page may hold 3 at once; close one first");
  EXPECT_EQ(alive, 3) << "a refused resource is released at once";

  // The other kinds, and other documents, have shares of their own.
  struct Case {
    ResourceKind kind;
    std::size_t most;
    const char* text;
  } kinds[] = {
      {ResourceKind::Fetch, 2,
       "too many HTTP requests and responses open: this page may hold 2 at once; close one first"},
      {ResourceKind::Update, 1,
       "too many updates open: this page may hold 1 at once; close one first"},
      {ResourceKind::Image, 1,
       "too many images open: this page may hold 1 at once; close one first"},
  };
  for (const auto& c : kinds) {
    for (std::size_t i = 0; i < c.most; ++i)
      EXPECT_TRUE(t.add(1, std::make_shared<Counted>(&alive, c.kind)).ok()) << c.text;
    // One over the kind's share is refused, with the kind's own name and count in the text.
    EXPECT_EQ(t.add(1, std::make_shared<Counted>(&alive, c.kind)).error(), c.text);
  }
  // Document 2's files count apart from document 1's three.
  EXPECT_TRUE(t.add(2, std::make_shared<Counted>(&alive)).ok());

  // Closing one makes room for one; a reload's new document starts with its whole share.
  ASSERT_TRUE(t.close(1, files[0]).ok());
  // Closing frees one slot for one file, so the next add reaches 3 again and is refused.
  EXPECT_TRUE(t.add(1, std::make_shared<Counted>(&alive)).ok());
  EXPECT_FALSE(t.add(1, std::make_shared<Counted>(&alive)).ok());
  t.close_document(1);
  // The limit is per document, so document 3 gets the full 3 files.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.add(3, std::make_shared<Counted>(&alive)).ok());
  EXPECT_FALSE(t.add(3, std::make_shared<Counted>(&alive)).ok());
}

TEST(ResourceLimits, DescriptorKindsTakeAtMostAnEighthOfTheProcesssLimit) {
  struct Case {
    std::optional<std::uint64_t> open_files;
    std::array<std::size_t, kResourceKinds> most;
  } cases[] = {
      {std::nullopt, {1024, 256, 16, 16}},  // no such limit (Windows)
      {1u << 20, {1024, 256, 16, 16}},
      {20000, {1024, 256, 16, 16}},
      {4096, {512, 256, 16, 16}},
      {1024, {128, 128, 16, 16}},
      {64, {8, 8, 8, 16}},  // images hold no descriptor
      {0, {1, 1, 1, 16}},
  };
  // Traced through within: 4096/8 = 512 caps files but leaves fetches at 256; 64/8 = 8 caps the
  // first three kinds while images keep 16; 0 falls to the floor of 1.
  for (const auto& c : cases)
    EXPECT_EQ(ResourceLimits::within(c.open_files).most, c.most)
        << (c.open_files ? std::to_string(*c.open_files) : "none");
}

TEST(IdRanges, KeepsConsecutiveIdsAsOneRange) {
  IdRanges ids;
  // Ids 1 to 1000 are consecutive, so they merge into one range.
  for (std::uint64_t id = 1; id <= 1000; ++id) ids.insert(id);
  EXPECT_EQ(ids.range_count(), 1u);
  // Out of order, with gaps that close later.
  for (std::uint64_t id : {2000u, 1998u, 1996u, 1997u, 1999u, 1002u}) ids.insert(id);
  // The inserts leave 1–1000, 1002 and 1996–2000, which is three ranges.
  EXPECT_EQ(ids.range_count(), 3u);
  // 1001 joins 1–1000 and 1002 into one range; inserting it a second time changes nothing, which
  // leaves two.
  ids.insert(1001);
  ids.insert(1001);
  EXPECT_EQ(ids.range_count(), 2u);
  for (std::uint64_t id : {1u, 500u, 1002u, 1996u, 2000u}) EXPECT_TRUE(ids.contains(id)) << id;
  // Each of these lies just outside a range.
  for (std::uint64_t id : {0u, 1003u, 1995u, 2001u}) EXPECT_FALSE(ids.contains(id)) << id;
}

}  // namespace
}  // namespace tl::plugins
