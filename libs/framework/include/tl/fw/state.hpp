#pragma once
// Managed state: one shared value per type, put while the application is assembled and reachable
// from any thread afterwards. The registry itself is read-only once the application is built;
// each value guards its own contents.
#include <any>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tl::fw {

class StateRegistry {
 public:
  // Puts `value` unless a value of that type is there already; answers whether it was put.
  template <class T>
  bool put(std::shared_ptr<T> value) {
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value of type T, or null when none was put.
  template <class T>
  std::shared_ptr<T> try_get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // The value of type T; asking for state that was never put is a programming error.
  template <class T>
  T& get() const {
    auto p = try_get<T>();
    if (!p) {
      std::fprintf(stderr, "state not managed: %s\n", typeid(T).name());
      std::abort();
    }
    return *p;
  }

 private:
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace tl::fw
