// What the pool keeps of a worker's output: every answer the worker gave, whatever became of it
// afterwards, and the failure record for each task it left unanswered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/json_reader.hpp"
#include "warehouse/worker.hpp"

namespace vellumark::warehouse {
namespace {

using foundation::Json;

class WorkerAnswers : public ::testing::Test {
protected:
  // Each test gets its own fresh directory as the project root; mkdtemp fills in the XXXXXX in
  // place, so the pattern must be a writable string.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vmk-wa-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  // The directory and everything the test left in it are removed after each test.
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

// Builds one newline-ended answer line, e.g. answer_line(0, "a") gives {"task": 0, "answer":
// {"errors": [], "preview": "a"}} and a newline.
std::string answer_line(int task, const std::string& node) {
  return R"({"task": )" + std::to_string(task) + R"(, "answer": {"errors": [], "preview": ")" +
         node + "\"}}\n";
}

TEST_F(WorkerAnswers, KeepsTheAnswersGivenAndFailsTheRest) {
  project::DBTProject proj(root_, foundation::DBTDialect::POSTGRES, foundation::DBTVersion::v1_7);
  const std::vector<NodeTask> tasks = {{TaskKind::Preview, "model.p.a", std::nullopt, 5},
                                       {TaskKind::Preview, "model.p.b", std::nullopt, 5},
                                       {TaskKind::Preview, "model.p.c", std::nullopt, 5}};
  struct Case {
    std::string name;
    std::string out;
    int returncode;
    std::string err;
    // Per task: the node whose answer it holds, or the failure message.
    std::vector<std::string> expected;
  };
  // A negative return code is read as a signal: -9 in the cases below yields this message.
  const std::string killed = "The worker process was ended by signal 9";
  // A positive return code is reported with the worker's error text; the stderr "no memory\n" and
  // "no memory" both give this same message.
  const std::string crashed = "The worker process ended with status 1: no memory";
  // A cut-off line (task 1's answer in the third case) counts as no answer. A non-JSON line, an
  // out-of-range task 7 and an answer that is not an object (task 0 in the fourth case) are all
  // ignored, so those tasks get the failure record.
  const std::vector<Case> cases = {
      {"all answered",
       answer_line(0, "a") + answer_line(1, "b") + answer_line(2, "c"),
       0,
       "",
       {"a", "b", "c"}},
      {"killed after two answers",
       answer_line(0, "a") + answer_line(1, "b"),
       -9,
       "",
       {"a", "b", killed}},
      {"died while writing the second answer",
       answer_line(0, "a") + R"({"task": 1, "answer": {"err)",
       1,
       "no memory\n",
       {"a", crashed, crashed}},
      {"stray and foreign lines beside the answers",
       "hello\n" + answer_line(2, "c") + R"({"task": 7, "answer": {}})" "\n" +
           R"({"task": 0, "answer": "text"})" "\n",
       1,
       "no memory",
       {crashed, crashed, "c"}},
      {"died before any answer", "", -9, "", {killed, killed, killed}},
  };
  for (const Case& c : cases) {
    foundation::ProcessResult result{c.returncode, false, c.out, c.err};
    std::vector<Json> answers = read_worker_answers(proj, tasks, result);
    // One result per task, in task order, whatever the output held.
    ASSERT_EQ(answers.size(), tasks.size()) << c.name;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      const Json& errors = answers[i].at("errors");
      // Expected node names are one letter long and failure messages are longer, so length picks
      // which check applies.
      if (c.expected[i].size() == 1) {
        EXPECT_TRUE(errors.empty()) << c.name << " #" << i;
        EXPECT_EQ(answers[i].at("preview"), Json(c.expected[i])) << c.name << " #" << i;
      } else {
        ASSERT_EQ(errors.size(), 1u) << c.name << " #" << i;
        EXPECT_EQ(errors[0]["msg"], Json(c.expected[i])) << c.name << " #" << i;
        // A failure record names the task's node and leaves the preview null.
        EXPECT_EQ(errors[0]["node_id"], Json(tasks[i].node_id)) << c.name;
        EXPECT_TRUE(answers[i].at("preview").is_null()) << c.name;
      }
    }
  }
}

} // namespace
} // namespace vellumark::warehouse

namespace vellumark::warehouse {
namespace {

// An error raised inside a task (no profile, no dbt runner) is the whole operation's failure,
// not a record of that node, even after answers for other tasks.
TEST_F(WorkerAnswers, ATaskThatRaisedEndsTheOperationWithItsError) {
  project::DBTProject proj(root_, foundation::DBTDialect::POSTGRES, foundation::DBTVersion::v1_7);
  const std::vector<NodeTask> tasks = {{TaskKind::Validate, "model.p.a", std::nullopt, {}},
                                       {TaskKind::Validate, "model.p.b", std::nullopt, {}}};
  // A line with "error" instead of "answer" marks a task that raised.
  const std::string raised = R"({"task": 1, "error": "Could not find profiles.yml file"})";
  foundation::ProcessResult result{1, false, answer_line(0, "a") + raised + "\n", ""};
  try {
    read_worker_answers(proj, tasks, result);
    // Reached only if no exception came out; the raised text must then be the exception's message
    // verbatim.
    ADD_FAILURE() << "no error";
  } catch (const foundation::VellumarkError& error) {
    EXPECT_STREQ(error.what(), "Could not find profiles.yml file");
  }
}

} // namespace
} // namespace vellumark::warehouse
