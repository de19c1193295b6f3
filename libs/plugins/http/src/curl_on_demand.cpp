// libcurl is opened with the first request rather than linked: with the libraries it needs (TLS,
// LDAP, SSH, Kerberos, ...) it is about twenty shared objects whose loading and initialisers every
// launch would otherwise pay before the window shows, whether or not it ever makes a request.
// These are the libcurl functions this plugin calls, each forwarding to the opened library; a
// call of one not listed here fails to link.
#define CURL_DISABLE_TYPECHECK  // the definitions below, not the checking macros of the header
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "curl_on_demand.hpp"

// The options' value (a long, a curl_off_t, a data or a function pointer) is passed on as one
// pointer-sized word: the same bits in the same register for each of those types on the 64-bit
// systems this is built for.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*));

namespace {

// libcurl's ABI has kept this name since 2006.
constexpr const char* kLibrary = "libcurl.so.4";

std::once_flag g_open_once;
void* g_handle = nullptr;
std::string g_open_error;

void open_once() {
  std::call_once(g_open_once, [] {
    g_handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!g_handle) {
      const char* why = dlerror();
      g_open_error = std::string("cannot open libcurl: ") + (why ? why : "unknown error");
    }
  });
}

// Only reached by a function called without open_curl() having succeeded, or one the installed
// libcurl lacks: no request can go on, and the function has no way to say so.
[[noreturn]] void cannot_load(const char* what) {
  const char* why = dlerror();
  std::fprintf(stderr, "tessaloume: %s: %s\n", what, why ? why : g_open_error.c_str());
  std::_Exit(101);
}

void* library() {
  open_once();
  if (!g_handle) cannot_load("cannot open libcurl");
  return g_handle;
}

template <typename Fn>
Fn function(const char* name) {
  void* f = dlsym(library(), name);
  if (!f) cannot_load(name);
  return reinterpret_cast<Fn>(f);
}

}  // namespace

std::optional<std::string> tl::plugins::http::open_curl() {
  open_once();
  if (g_handle) return std::nullopt;
  return g_open_error;
}

#define TL_CURL_FORWARD(ret, name, params, args)             \
  extern "C" ret name params {                               \
    static const auto real = function<ret(*) params>(#name); \
    return real args;                                        \
  }

TL_CURL_FORWARD(CURLcode, curl_global_init, (long flags), (flags))
TL_CURL_FORWARD(void, curl_free, (void* p), (p))
TL_CURL_FORWARD(int, curl_strequal, (const char* a, const char* b), (a, b))
TL_CURL_FORWARD(int, curl_strnequal, (const char* a, const char* b, size_t n), (a, b, n))
TL_CURL_FORWARD(curl_slist*, curl_slist_append, (curl_slist * list, const char* s), (list, s))
TL_CURL_FORWARD(void, curl_slist_free_all, (curl_slist * list), (list))

TL_CURL_FORWARD(CURL*, curl_easy_init, (), ())
TL_CURL_FORWARD(void, curl_easy_cleanup, (CURL * h), (h))
TL_CURL_FORWARD(CURLcode, curl_easy_pause, (CURL * h, int mask), (h, mask))
TL_CURL_FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code))

extern "C" CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  static const auto real = function<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
  va_list ap;
  va_start(ap, option);
  void* value = va_arg(ap, void*);
  va_end(ap);
  return real(h, option, value);
}

extern "C" CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  static const auto real = function<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);  // always a pointer to where the value goes
  va_end(ap);
  return real(h, info, out);
}

TL_CURL_FORWARD(CURLM*, curl_multi_init, (), ())
TL_CURL_FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * m), (m))
TL_CURL_FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* h), (m, h))
TL_CURL_FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* h), (m, h))
TL_CURL_FORWARD(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running))
TL_CURL_FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * m, int* left), (m, left))
TL_CURL_FORWARD(CURLMcode, curl_multi_poll,
                (CURLM * m, curl_waitfd* fds, unsigned int n, int timeout_ms, int* ready),
                (m, fds, n, timeout_ms, ready))
TL_CURL_FORWARD(CURLMcode, curl_multi_wakeup, (CURLM * m), (m))

TL_CURL_FORWARD(CURLU*, curl_url, (), ())
TL_CURL_FORWARD(void, curl_url_cleanup, (CURLU * u), (u))
TL_CURL_FORWARD(CURLUcode, curl_url_get,
                (CURLU * u, CURLUPart what, char** part, unsigned int flags),
                (u, what, part, flags))
TL_CURL_FORWARD(CURLUcode, curl_url_set,
                (CURLU * u, CURLUPart what, const char* part, unsigned int flags),
                (u, what, part, flags))
