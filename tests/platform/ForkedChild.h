// A child process for tests between processes: forks, runs a body in the child
// and talks to it over a socket pair. Every wait is bounded (a few seconds, not
// counting the time the other process waits for a processor), so a stuck child
// fails the test instead of hanging it; the destructor kills and
// reaps a child that is still running. A byte sent to a child that has already
// ended is lost quietly (no SIGPIPE), so a failing child fails its test instead
// of ending the whole test program.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "support/ChildWait.h"
#include "support/ProcessBudget.h"

class TForkedChild {
 public:
  static constexpr int kTimeoutMS = 10000;

  // What the body in the child can do.
  class Channel {
   public:
    Channel(int In, int Out) : in_(In), out_(Out) {}
    // Reports one byte to the parent.
    void Send(char c) const { SendByte(out_, c); }
    // Waits (bounded) for one byte from the parent; 0 when none came.
    char Receive() const { return ReadByte(in_, ::getppid()); }

   private:
    int in_, out_;
  };

  // Body runs in the child; its result becomes the child's exit code.
  explicit TForkedChild(const std::function<int(const Channel&)>& Body) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(sv[0]);
      int code = 99;
      try {
        code = Body(Channel(sv[1], sv[1]));
      } catch (...) {
        code = 98;
      }
      ::_exit(code);
    }
    ::close(sv[1]);
    if (pid_ < 0) {
      ::close(sv[0]);
      return;
    }
    socket_ = sv[0];
  }
  ~TForkedChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (socket_ >= 0) ::close(socket_);
  }
  TForkedChild(const TForkedChild&) = delete;
  TForkedChild& operator=(const TForkedChild&) = delete;

  bool Started() const { return pid_ > 0; }
  // Waits (bounded) for one byte from the child; 0 when none came.
  char Receive() const { return ReadByte(socket_, pid_); }
  void Send(char c) const { SendByte(socket_, c); }

  // Waits (bounded) for the child to end; its exit code, or -1 when a signal ended it
  // or it did not end in time. Which of the two, the line it then writes to stderr
  // (in the test's output) says: a failed check shows only the -1.
  int Wait() {
    if (reaped_ || pid_ <= 0) return -1;
    const TProcessBudget budget(pid_, std::chrono::milliseconds(kTimeoutMS));
    int status = 0;
    reaped_ = true;
    if (testsupport::WaitForChildExit(pid_, status, [&] { return budget.Left(); })) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      std::fprintf(stderr, "forked child %d ended by %s\n", static_cast<int>(pid_),
                   testsupport::DescribeWaitStatus(status).c_str());
      return -1;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    std::fprintf(stderr, "forked child %d did not end within %d ms of its own time; killed\n",
                 static_cast<int>(pid_), kTimeoutMS);
    return -1;
  }
  // Ends the child at once (as a crash would) and reaps it.
  void Kill() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }

 private:
  static void SendByte(int Fd, char c) { (void)!::send(Fd, &c, 1, MSG_NOSIGNAL); }
  // Waits for a byte from process Peer.
  static char ReadByte(int Fd, pid_t Peer) {
    const TProcessBudget budget(Peer, std::chrono::milliseconds(kTimeoutMS));
    for (;;) {
      pollfd p{Fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(budget.Left().count()));
      if (ready == 1) break;
      if (ready < 0 && errno != EINTR) return 0;
      if (budget.Expired()) return 0;
    }
    char c = 0;
    return ::read(Fd, &c, 1) == 1 ? c : 0;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int socket_ = -1;
};
