#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/process.hpp"
#include "foundation/termination_hold.hpp"
#include "process_alive.hpp"

namespace vf = vellumark::foundation;
using namespace std::chrono_literals;

namespace {

vf::ProcessOptions sh(const std::string& script) {
  vf::ProcessOptions options;
  options.argv = {"sh", "-c", script};
  return options;
}

using vellumark::test::alive;

// A file the child's script makes once its traps are set, which a loaded machine may take a
// while to reach; removed first, so that an earlier run's file does not count.
std::string ready_file(const std::string& name) {
  std::string path = "/tmp/vm_process_" + std::to_string(::getpid()) + "_" + name;
  std::filesystem::remove(path);
  return path;
}

bool became_ready(const std::string& path) {
  for (int i = 0; i < 3000 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  const bool ready = std::filesystem::exists(path);
  std::filesystem::remove(path);
  return ready;
}

} // namespace

TEST(Process, RunsAndCaptures) {
  struct Case {
    std::string name;
    vf::ProcessOptions options;
    int returncode;
    std::string out;
    std::string err;
  };
  auto with_env = sh("echo \"$VM_SET|${HOME-unset}\"");
  with_env.env = {{"VM_SET", "v 1"}, {"HOME", std::nullopt}};
  auto with_cwd = sh("pwd");
  with_cwd.cwd = "/tmp";
  auto with_stdin = sh("cat; echo end >&2");
  with_stdin.stdin_text = "line 1\nline 2";
  auto no_stdin = sh("cat");
  vf::ProcessOptions literal;
  literal.argv = {"echo", "$HOME", "*", ";", "|"};
  auto discarded = sh("echo out; echo err >&2");
  discarded.stdout_mode = vf::OutputMode::Discard;
  const Case cases[] = {
      {"both streams", sh("printf 'a%s' \"$0\"; echo oops >&2; exit 3"), 3, "ash", "oops\n"},
      {"signal", sh("kill -TERM $$"), -SIGTERM, "", ""},
      {"environment", with_env, 0, "v 1|unset\n", ""},
      {"working directory", with_cwd, 0, "/tmp\n", ""},
      {"stdin", with_stdin, 0, "line 1\nline 2", "end\n"},
      {"no stdin reads empty", no_stdin, 0, "", ""},
      {"discarded stdout", discarded, 0, "", "err\n"},
      {"no shell expansion", literal, 0, "$HOME * ; |\n", ""},
  };
  for (const auto& c : cases) {
    vf::ProcessResult r = vf::run_process(c.options);
    EXPECT_EQ(r.returncode, c.returncode) << c.name;
    EXPECT_EQ(r.stdout_text, c.out) << c.name;
    EXPECT_EQ(r.stderr_text, c.err) << c.name;
    EXPECT_FALSE(r.timed_out) << c.name;
  }
}

TEST(Process, LargeOutputOnBothStreamsAndUnreadInput) {
  auto options = sh("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; "
                    "head -c 1000000 /dev/zero");
  // The child never reads its input: writing it must neither block nor raise SIGPIPE.
  options.stdin_text = std::string(5000000, 'x');
  vf::ProcessResult r = vf::run_process(options);
  EXPECT_EQ(r.returncode, 0);
  EXPECT_EQ(r.stdout_text.size(), 4000000u);
  EXPECT_EQ(r.stderr_text.size(), 2000000u);
}

TEST(Process, TimeoutKillsTheWholeGroup) {
  auto options = sh("sleep 600 & echo $!; wait");
  options.timeout = 300ms;
  auto started = std::chrono::steady_clock::now();
  vf::ProcessResult r = vf::run_process(options);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 120s); // not the grandchild's 600 s
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.returncode, -SIGKILL);
  pid_t grandchild = std::stoi(r.stdout_text);
  for (int i = 0; i < 3000 && alive(grandchild); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(alive(grandchild));
}

TEST(Process, GrandchildHoldingThePipesDoesNotHang) {
  auto child = vf::ChildProcess::start(sh("sleep 600 & echo started"));
  auto started = std::chrono::steady_clock::now();
  vf::ProcessResult r = child.wait();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 120s); // not the grandchild's 600 s
  EXPECT_EQ(r.stdout_text, "started\n");
  ::kill(-child.pid(), SIGKILL);
}

TEST(Process, AsynchronousChild) {
  const std::string trapped = ready_file("trapped");
  auto child = vf::ChildProcess::start(
      sh("trap 'exit 7' TERM; echo ready; : > " + trapped + "; sleep 30 & wait"));
  EXPECT_FALSE(child.poll());
  EXPECT_FALSE(child.wait_for(100ms));
  ASSERT_TRUE(became_ready(trapped));
  vf::ProcessResult r = child.terminate(2s);
  EXPECT_EQ(r.returncode, 7);
  EXPECT_EQ(r.stdout_text, "ready\n");
  EXPECT_EQ(child.poll(), 7);

  const std::string ignoring = ready_file("ignoring");
  auto stubborn = vf::ChildProcess::start(sh("trap '' TERM; : > " + ignoring + "; sleep 30"));
  ASSERT_TRUE(became_ready(ignoring));
  EXPECT_EQ(stubborn.terminate(200ms).returncode, -SIGKILL);

  auto quick = vf::ChildProcess::start(sh("exit 4"));
  auto done = quick.wait_for(5s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->returncode, 4);
}

TEST(Process, DestroyingARunningChildReapsIt) {
  pid_t pid;
  {
    auto child = vf::ChildProcess::start(sh("sleep 30"));
    pid = child.pid();
  }
  EXPECT_FALSE(alive(pid));
  EXPECT_NE(::kill(pid, 0), 0); // reaped, not a zombie of ours
}

TEST(Process, StartErrors) {
  vf::ProcessOptions missing;
  missing.argv = {"vellumark-no-such-program"};
  try {
    vf::run_process(missing);
    ADD_FAILURE() << "started a missing program";
  } catch (const vf::ProcessStartError& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
  auto bad_dir = sh("true");
  bad_dir.cwd = "/nonexistent/dir";
  EXPECT_THROW(vf::run_process(bad_dir), vf::ProcessStartError);
  vf::ProcessOptions not_executable;
  not_executable.argv = {"/etc/hostname"};
  EXPECT_THROW(vf::run_process(not_executable), vf::ProcessStartError);
  EXPECT_THROW(vf::run_process(vf::ProcessOptions{}), vf::ProcessStartError);
}

TEST(Process, FindExecutable) {
  auto dir = std::filesystem::temp_directory_path() / ("vm_path_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "tool") << "#!/bin/sh\necho from-tool\n";
  std::ofstream(dir / "plain") << "not executable";
  std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_all);
  EXPECT_EQ(vf::find_executable("tool", "/nonexistent:" + dir.string()), dir / "tool");
  EXPECT_FALSE(vf::find_executable("plain", dir.string()));
  EXPECT_FALSE(vf::find_executable("tool", "/usr/bin"));
  EXPECT_TRUE(vf::find_executable("sh"));
  // The child's own PATH decides which program runs.
  vf::ProcessOptions options;
  options.argv = {"tool"};
  options.env["PATH"] = dir.string() + ":/usr/bin:/bin";
  EXPECT_EQ(vf::run_process(options).stdout_text, "from-tool\n");
  std::filesystem::remove_all(dir);
}

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

// The bridge's layout: a protocol on descriptors 3 and 4 beside the standard streams, which go
// to a log; nothing else of this program's descriptors reaches the child.
TEST(Process, PassesDescriptorsByNumberAndClosesTheRest) {
  auto dir = std::filesystem::temp_directory_path() / ("vm_fds_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "request") << "from three";
  int request = ::open((dir / "request").c_str(), O_RDONLY | O_CLOEXEC);
  int answer = ::open((dir / "answer").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int log = ::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int stray = ::open("/dev/null", O_RDONLY); // not close-on-exec
  ASSERT_TRUE(request >= 0 && answer >= 0 && log >= 0 && stray >= 0);

  auto options = sh("cat <&3 >&4; echo out; echo err >&2; "
                    "test -e /dev/fd/" +
                    std::to_string(stray) + " && echo leaked >&2; exit 0");
  options.pass_fds = {request, answer};
  options.stdout_mode = vf::OutputMode::ToDescriptor;
  options.stderr_mode = vf::OutputMode::ToDescriptor;
  options.output_fd = log;
  vf::ProcessResult r = vf::run_process(options);
  EXPECT_EQ(r.returncode, 0);
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_EQ(read_all(dir / "answer"), "from three");
  EXPECT_EQ(read_all(dir / "log"), "out\nerr\n");
  // This program keeps its own descriptors.
  for (int fd : {request, answer, log, stray}) {
    EXPECT_EQ(::close(fd), 0) << fd;
  }
  std::filesystem::remove_all(dir);
}

TEST(Process, ProcessGroupOfItsOwnOrOurs) {
  struct Case {
    bool own_group;
    bool leads_group; // else it is in ours
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own_group);
    const std::string told = ready_file("group");
    auto options = sh("cut -d' ' -f5 /proc/$$/stat; : > " + told + "; exec sleep 30");
    options.own_process_group = c.own_group;
    auto child = vf::ChildProcess::start(options);
    ASSERT_TRUE(became_ready(told));
    // Signals reach the child either way, and never this program.
    vf::ProcessResult r = child.terminate(2s);
    EXPECT_EQ(r.returncode, -SIGTERM);
    pid_t group = std::stoi(r.stdout_text);
    EXPECT_EQ(group, c.leads_group ? child.pid() : ::getpgrp());
  }
}

// A forked copy of the program (the source patcher's child run) must not end the parent's child.
TEST(Process, AnAbandonedChildRunsOnForItsParent) {
  auto options = sh("sleep 30");
  options.stdout_mode = vf::OutputMode::Discard;
  options.stderr_mode = vf::OutputMode::Discard;
  auto child = vf::ChildProcess::start(options);
  pid_t copy = ::fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    child.abandon();
    { vf::ChildProcess gone = std::move(child); }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(copy, &status, 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(child.poll());
  EXPECT_EQ(child.kill().returncode, -SIGKILL);
}

namespace {

// The child's ignored signals, read from the kernel's own record of it.
std::uint64_t ignored_in_child() {
  auto r = vf::run_process(sh("sed -n 's/^SigIgn:\\t//p' /proc/self/status"));
  return std::stoull(r.stdout_text, nullptr, 16);
}

bool ignored(std::uint64_t mask, int sig) {
  return (mask >> (sig - 1)) & 1U;
}

} // namespace

// What the caller of the program ignores (a background job's SIGINT, nohup's SIGHUP) stays
// ignored in the children; what the program might ignore for itself does not reach them.
TEST(Process, TheCallersIgnoredTerminationSignalsStayIgnored) {
  struct Case {
    int sig;
    bool kept;
  } cases[] = {{SIGINT, true},  {SIGTERM, true},  {SIGHUP, true},
               {SIGQUIT, true}, {SIGPIPE, false}, {SIGCHLD, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    EXPECT_FALSE(ignored(ignored_in_child(), c.sig));
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(c.sig, &ignore, &before);
    const std::uint64_t mask = ignored_in_child();
    ::sigaction(c.sig, &before, nullptr);
    EXPECT_EQ(ignored(mask, c.sig), c.kept);
  }
}

void count_signal(int) {}

// A handler of this program must never run in the child, even for a signal that arrives
// between fork and exec, and nothing this program blocks stays blocked there.
TEST(Process, TheChildStartsWithDefaultHandlersAndNothingBlocked) {
  struct sigaction handler {
  }, before{};
  handler.sa_handler = count_signal;
  ::sigaction(SIGUSR1, &handler, &before);
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &saved);
  auto r = vf::run_process(sh("sed -n 's/^Sig\\(Blk\\|Cgt\\):\\t//p' /proc/self/status"));
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::sigaction(SIGUSR1, &before, nullptr);
  std::istringstream lines(r.stdout_text);
  std::string blk, cgt;
  lines >> blk >> cgt;
  EXPECT_EQ(std::stoull(blk, nullptr, 16), 0U);
  // The shell catches nothing unless told to.
  EXPECT_EQ(std::stoull(cgt, nullptr, 16), 0U);
}

// A child never outlives the program that started it, in its own process group or in ours.
TEST(Process, AChildEndsWithItsKilledParent) {
  for (bool own_group : {true, false}) {
    SCOPED_TRACE(own_group);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      auto options = sh("exec sleep 60");
      options.own_process_group = own_group;
      options.stdout_mode = vf::OutputMode::Discard;
      auto child = vf::ChildProcess::start(options);
      pid_t pid = child.pid();
      (void)!::write(report[1], &pid, sizeof pid);
      ::pause();
      ::_exit(0);
    }
    ::close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(report[0]);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    for (int i = 0; i < 3000 && alive(child); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(alive(child));
    ::kill(child, SIGKILL);
  }
}

// A termination signal sent to the program while the main thread holds it back must wait for
// the main thread, never end the program through the thread that pumps a child's output.
TEST(Process, ATerminationSignalWaitsForTheHoldingThreadNotTheOutputPump) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      int taken = 0;
      {
        vf::TerminationHold hold;
        auto child = vf::ChildProcess::start(sh("exec sleep 60")); // its output has a pump
        ::kill(::getpid(), sig);
        taken = hold.wait(std::chrono::seconds(60), [] { return false; }) ? hold.take() : 0;
        child.kill();
        if (taken == sig) {
          ::_exit(0); // before the hold ends and raises it again
        }
      }
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}
