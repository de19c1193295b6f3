#pragma once
// A throwaway HTTPS server on 127.0.0.1 for the tests: a fresh certificate and key made with
// openssl, python's server (https_server.py) on a free port, the certificate trusted through
// CURL_CA_BUNDLE for this test process only.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tl::plugins::http::testing {

class HttpsServer {
 public:
  // `root`: a folder served under /files/.
  explicit HttpsServer(const std::filesystem::path& root = {}) {
    char tmpl[] = "/tmp/tl-https-XXXXXX";
    dir_ = mkdtemp(tmpl);
    cert_ = dir_ / "cert.pem";
    auto key = dir_ / "key.pem";
    log_ = dir_ / "requests.log";
    std::ofstream(log_).flush();
    std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1"
        " -days 2 -keyout '" +
        key.string() + "' -out '" + cert_.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    int out[2];
    if (pipe(out) != 0) return;
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // A test that crashes never runs the destructor; the server must not outlive it, or it
      // holds the test runner's output open until its time limit.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(out[1], 1);
      close(out[0]);
      std::string script = TL_HTTPS_SERVER_SCRIPT;
      std::string c = cert_.string(), k = key.string(), l = log_.string(), r = root.string();
      execlp("python3", "python3", script.c_str(), c.c_str(), k.c_str(), l.c_str(), "0",
             r.empty() ? nullptr : r.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    if (fscanf(f, "%d", &port_) != 1) port_ = 0;
    fclose(f);
    setenv("CURL_CA_BUNDLE", cert_.c_str(), 1);
  }
  ~HttpsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("CURL_CA_BUNDLE");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string base() const { return "https://localhost:" + std::to_string(port_); }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  const std::filesystem::path& cert() const { return cert_; }

 private:
  std::filesystem::path dir_, cert_, log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tl::plugins::http::testing
