// The worker pool against stand-in workers that speak the workers' protocol: a free worker takes
// the next task, answers come back in task order whatever became of the workers, and a task that
// raised ends the operation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/error.hpp"
#include "warehouse/worker_pool.hpp"

namespace vellumark::warehouse {
namespace {

using foundation::Json;
namespace fs = std::filesystem;

// A worker for tasks named by their node: "block" waits for the file "release", "die" starts an
// answer and ends with status 1, "killed" is killed, "raise" reports a raised error, "stray"
// writes lines that are no answer to it first. Every task answered is logged as "name pid", and
// its answer's preview says the same. With "broken" the worker cannot open its project.
const char* const FAKE_WORKER = R"(
cat >/dev/null
if [ "$2" = broken ]; then echo "cannot open the project" >&2; exit 1; fi
while IFS= read -r line <&3; do
  i=${line#*\"task\":}; i=${i%%,*}
  name=${line#*\"node_id\":\"}; name=${name%%\"*}; name=${name##*.}
  case $name in
    block) while [ ! -e "$1/release" ]; do sleep 0.05; done ;;
    die) printf '{"task":%s,"answer":{"err' "$i" >&3; echo "no memory" >&2; exit 1 ;;
    killed) kill -9 $$ ;;
    raise) printf '{"task":%s,"error":"Could not find profiles.yml file"}\n' "$i" >&3; exit 1 ;;
    stray) printf 'hello\n{"task":99,"answer":{}}\n{"task":%s,"answer":"text"}\n' "$i" >&3 ;;
  esac
  echo "$name $$" >>"$1/log"
  printf '{"task":%s,"answer":{"errors":[],"preview":"%s %s"}}\n' "$i" "$name" $$ >&3
done
)";

class WorkerPool : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vmk-wp-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root_); }

  std::vector<std::string> fake_worker(const std::string& mode = "") const {
    return {"sh", "-c", FAKE_WORKER, "fake", root_.string(), mode};
  }
  static std::vector<NodeTask> tasks_for(const std::vector<std::string>& names) {
    std::vector<NodeTask> tasks;
    for (const std::string& name : names)
      tasks.push_back({TaskKind::Preview, "model.p." + name, std::nullopt, 5});
    return tasks;
  }
  std::vector<std::string> log_lines() const {
    std::ifstream in(root_ / "log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  fs::path root_;
  project::DBTProject proj_{fs::temp_directory_path().string(), foundation::DBTDialect::POSTGRES,
                            foundation::DBTVersion::v1_7};
};

// One slow task among eight on four workers: the seven others all finish on the other three
// workers while it runs; none waits behind it.
TEST_F(WorkerPool, AFreeWorkerTakesTheNextTask) {
  const std::vector<std::string> names = {"block", "a", "b", "c", "d", "e", "f", "g"};
  std::vector<Json> results;
  std::exception_ptr failure;
  std::thread pool([&] {
    try {
      results = run_in_pool(proj_, tasks_for(names), fake_worker(), 4);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // Wide: only a pool that lets the fast tasks wait behind the slow one runs out of it.
  bool fast_done_first = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !fast_done_first && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    fast_done_first = log_lines().size() == names.size() - 1;
  std::ofstream(root_ / "release").put('\n');
  pool.join();
  ASSERT_FALSE(failure);
  EXPECT_TRUE(fast_done_first) << "fast tasks waited behind the slow one";

  ASSERT_EQ(results.size(), names.size());
  std::set<std::string> fast_workers;
  std::string slow_worker;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::istringstream preview(results[i].at("preview").str());
    std::string name, pid;
    preview >> name >> pid;
    EXPECT_EQ(name, names[i]);
    if (i == 0)
      slow_worker = pid;
    else
      fast_workers.insert(pid);
  }
  EXPECT_FALSE(fast_workers.contains(slow_worker));
  EXPECT_LE(fast_workers.size(), 3u);
}

TEST_F(WorkerPool, AnswersInTaskOrderWhateverBecameOfTheWorkers) {
  const std::string crashed = "The worker process ended with status 1: no memory";
  const std::string killed = "The worker process was ended by signal 9";
  const std::string broken = "The worker process ended with status 1: cannot open the project";
  struct Case {
    std::string name;
    std::string mode;
    std::vector<std::string> tasks;
    // Per task: "" when answered, else the failure message of its record.
    std::vector<std::string> failures;
  };
  const std::vector<Case> cases = {
      {"all answered, a node twice", "", {"a", "b", "a", "c"}, {"", "", "", ""}},
      {"a worker dies while answering", "", {"a", "die", "b", "c"}, {"", crashed, "", ""}},
      {"a worker is killed", "", {"killed", "a", "b"}, {killed, "", ""}},
      {"lines that are no answer to the task", "", {"stray", "a"}, {"", ""}},
      {"no worker can open the project", "broken", {"a", "b", "c"}, {broken, broken, broken}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> results = run_in_pool(proj_, tasks_for(c.tasks), fake_worker(c.mode), 2);
    ASSERT_EQ(results.size(), c.tasks.size());
    for (std::size_t i = 0; i < c.tasks.size(); ++i) {
      const Json& errors = results[i].at("errors");
      if (c.failures[i].empty()) {
        EXPECT_TRUE(errors.empty()) << i;
        EXPECT_TRUE(results[i].at("preview").str().starts_with(c.tasks[i] + " ")) << i;
      } else {
        ASSERT_EQ(errors.size(), 1u) << i;
        EXPECT_EQ(errors[0]["msg"], Json(c.failures[i])) << i;
        EXPECT_EQ(errors[0]["node_id"], Json("model.p." + c.tasks[i])) << i;
        EXPECT_TRUE(results[i].at("preview").is_null()) << i;
      }
    }
  }
}

// An error raised inside a task (no profile, no dbt runner) is the whole operation's failure,
// not a record of that node, even with other tasks answered or still running.
TEST_F(WorkerPool, ATaskThatRaisedEndsTheOperationWithItsError) {
  try {
    run_in_pool(proj_, tasks_for({"a", "raise", "block", "block"}), fake_worker(), 2);
    ADD_FAILURE() << "no error";
  } catch (const foundation::VellumarkError& error) {
    EXPECT_STREQ(error.what(), "Could not find profiles.yml file");
  }
}

// A worker program that cannot be started at all fails the operation with the start error.
TEST_F(WorkerPool, AWorkerThatCannotStartFailsTheOperation) {
  const std::vector<std::string> missing = {(root_ / "no-such-worker").string()};
  EXPECT_THROW(run_in_pool(proj_, tasks_for({"a", "b"}), missing, 2),
               foundation::ProcessStartError);
}

} // namespace
} // namespace vellumark::warehouse
