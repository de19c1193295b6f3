#pragma once
// Tells when a web view's document was replaced, from what the toolkit knows of its main frame: the
// cross-document navigations asked for, and the history entry it last committed. A navigation
// asked for replaces nothing until a document of it commits; one refused, cancelled or failed
// without an error page leaves the document as it was. A commit replaces the document when its
// address is one a navigation asked for, or of another origin (a move within the document never
// changes the origin); any other commit is a move within the document (a fragment, a pushed state).
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace tl::fw {

class DocumentWatch {
 public:
  // The history's committed entry: any commit changes at least one member.
  struct Entry {
    std::string url;
    int count = 0;
    int index = -1;
    std::int64_t visited_ms = 0;
    bool operator==(const Entry&) const = default;
  };

  // A cross-document navigation of the main frame to `url` was asked for.
  void requested(std::string url);
  // The entry committed now; true when it brought a new document since the last look.
  bool replaced(const Entry& now);

 private:
  Entry seen_;
  std::string origin_;               // of the current document
  std::set<std::string> requested_;  // since the current document's commit
};

// "scheme://host[:port]" of an address; empty when it has none.
std::string origin_of(std::string_view url);

}  // namespace tl::fw
