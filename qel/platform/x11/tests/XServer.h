// A private X server for a test: Xvfb on a display number it picks itself
// (-displayfd), ended with the test (and with the test program, should that
// die first).  Start returns false with the reason when Xvfb is missing or
// does not come up within kHangLimit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// How long a desktop test waits for what must come before it calls it a
// hang: a bound that only turns a hang into a failure, far beyond what any
// step takes on a loaded machine.
constexpr std::chrono::seconds kHangLimit{120};

// The full path of a program found in PATH ("" when there is none).
inline std::string FindProgram(const std::string& Name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string file = dirs.substr(start, end - start) + "/" + Name;
    if (end > start && access(file.c_str(), X_OK) == 0) return file;
    start = end + 1;
  }
  return {};
}

// Waits up to Ms milliseconds for a child; true when it ended.
inline bool WaitChild(pid_t Pid, int Ms, int* Status = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t r = waitpid(Pid, &status, WNOHANG);
    if (r == Pid || r < 0) {
      if (Status) *Status = status;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class TXServer {
 public:
  TXServer() = default;
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;
  ~TXServer() { Stop(); }

  bool Start(std::string& Why) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
      Why = "Xvfb is not installed (Debian package xvfb): the desktop tests are skipped";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      Why = "no pipe";
      return false;
    }
    const std::string fd = std::to_string(fds[1]);
    FPid = fork();
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // -noreset: a server that resets when its last client leaves refuses
      // the next test's connection while it does (seen under load).
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            "-nocursor", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      Why = "Xvfb did not start";
      Stop();
      return false;
    }
    Display = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  // Ends the server at once, as a display that goes away.
  void Kill() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      WaitChild(FPid, 5000);
      FPid = -1;
    }
  }

  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    if (!WaitChild(FPid, 3000)) {
      kill(FPid, SIGKILL);
      WaitChild(FPid, 3000);
    }
    FPid = -1;
  }

  std::string Display;

 private:
  pid_t FPid = -1;
};

// Runs a program with Input on its standard input and returns what it wrote
// to its standard output; Pump runs meanwhile (the program may wait for us).
// Ends a program that hangs after kHangLimit; Status -1 then.
template <class F>
std::string RunProgram(const std::vector<std::string>& Args, const std::string& Input, F Pump, int& Status) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    Status = -1;
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(in[1]);
    close(out[0]);
    std::vector<char*> argv;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (Input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  std::string result;
  bool outOpen = true;
  int status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    Pump();
    if (in[1] >= 0) {
      const ssize_t n = write(in[1], Input.data() + written, Input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (written == Input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    if (outOpen) {
      char buf[65536];
      for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0) {
          result.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n == 0) outOpen = false;
        break;
      }
    }
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
      // What it wrote before it ended is in the pipe (a daemon it left may
      // hold the pipe open).
      ended = true;
      char buf[65536];
      ssize_t n;
      while (outOpen && (n = read(out[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    Status = -1;
    return result;
  }
  Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
