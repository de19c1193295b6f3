/*
 * Tests DocumentWatch, which takes the URLs a page asked to navigate to and the history entries it
 * committed, and reports whether each commit brought a new document; it also tests origin_of. The
 * table test gives each row a fresh watch. Requests go to requested() and commits to replaced().
 * Each commit is checked twice, so a watch must answer false when the same entry is committed
 * again.
 */
#include "tl/fw/document_watch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tl::fw {
namespace {

constexpr const char* kApp = "tlapp://localhost/index.html";
constexpr const char* kRemote = "http://127.0.0.1:8000/page";

// One step of a page's life: a navigation asked for, or an entry committed and whether it brought
// a new document.
struct Step {
  std::optional<std::string> requested;
  DocumentWatch::Entry committed;
  bool replaced = false;
};
Step ask(std::string url) { return Step{std::move(url), {}, false}; }
// The URL and the three numbers go into Entry in the order shown, so a count of 1, index 0 and 5
// is a one-entry history at its first entry.
Step commit(std::string url, int count, int index, std::int64_t visited, bool replaced) {
  return Step{std::nullopt, DocumentWatch::Entry{std::move(url), count, index, visited}, replaced};
}

TEST(DocumentWatch, ADocumentIsReplacedOnlyWhenANewOneCommits) {
  struct Row {
    const char* what;
    std::vector<Step> steps;
  };
  // The first row starts from an empty URL with index -1, which is not a replacement, and only the
  // later kApp commit is. In the third row, kApp committed again after asking for kRemote is the
  // same entry, so it answers false.
  const Row rows[] = {
      {"the first document", {commit("", 0, -1, 0, false), ask(kApp), commit(kApp, 1, 0, 5, true)}},
      {"moves within the document",
       {ask(kApp), commit(kApp, 1, 0, 5, true),
        commit("tlapp://localhost/index.html#a", 2, 1, 6, false),
        commit("tlapp://localhost/index.html?moved=1", 3, 2, 7, false),
        commit("tlapp://localhost/index.html#a", 3, 1, 8, false)}},
      {"a navigation asked for changes nothing until it commits",
       {ask(kApp), commit(kApp, 1, 0, 5, true), ask(kRemote), commit(kApp, 1, 0, 5, false),
        commit(kRemote, 2, 1, 9, true)}},
      {"one that never commits leaves the document and its moves as they were",
       {ask(kApp), commit(kApp, 1, 0, 5, true), ask("tlapp://localhost/download"),
        commit("tlapp://localhost/index.html#b", 2, 1, 6, false)}},
      {"a reload",
       {ask(kApp), commit(kApp, 1, 0, 5, true), ask(kApp), commit(kApp, 1, 0, 6, true)}},
      {"another origin, whoever asked for it",
       {ask(kApp), commit(kApp, 1, 0, 5, true), commit(kRemote, 2, 1, 6, true),
        commit("http://127.0.0.1:8000/page#x", 3, 2, 7, false)}},
      {"an address without an origin",
       {ask(kApp), commit(kApp, 1, 0, 5, true), commit("about:blank", 2, 1, 6, true),
        commit("data:text/html,x", 3, 2, 7, true)}},
      {"what was asked for before a commit is not asked for after it",
       {ask(kApp), ask("tlapp://localhost/other.html"), commit(kApp, 1, 0, 5, true),
        commit("tlapp://localhost/other.html", 2, 1, 6, false)}},
  };
  for (const auto& row : rows) {
    // Each row gets its own watch, so one row's requests and entries never carry into the next.
    DocumentWatch watch;
    int n = 0;
    for (const auto& step : row.steps) {
      ++n;
      if (step.requested) {
        watch.requested(*step.requested);
      } else {
        EXPECT_EQ(watch.replaced(step.committed), step.replaced) << row.what << ", step " << n;
        // Repeating the commit right away must answer false, since the entry is no longer new to
        // the watch.
        EXPECT_FALSE(watch.replaced(step.committed)) << row.what << ", step " << n << " again";
      }
    }
  }
}

// Path, query and fragment are dropped. An address with no host, such as about:blank or an empty
// authority, gives an empty origin.
TEST(DocumentWatch, OriginsAreSchemeHostAndPort) {
  EXPECT_EQ(origin_of("tlapp://localhost/index.html?a#b"), "tlapp://localhost");
  EXPECT_EQ(origin_of("http://127.0.0.1:8000"), "http://127.0.0.1:8000");
  EXPECT_EQ(origin_of("http://127.0.0.1:8000#x"), "http://127.0.0.1:8000");
  EXPECT_EQ(origin_of("about:blank"), "");
  EXPECT_EQ(origin_of("http:///path"), "");
}

}  // namespace
}  // namespace tl::fw
