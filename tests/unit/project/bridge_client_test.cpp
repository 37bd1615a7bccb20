// The bridge: its protocol, the capture of an in-process run, and the errors that name the
// interpreter. A stand-in for dbt's runner (tests/fixtures/project/fake_dbt) shows what the
// bridge hands to dbt.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/error.hpp"
#include "foundation/process.hpp"
#include "project/bridge_client.hpp"
#include "project/embedded_python.hpp"
#include "project/project.hpp"
#include "test_project_dir.hpp"

namespace vellumark::project {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;

// Most tests put this fixture directory on PYTHONPATH. The bridge's runner then comes from
// fake_dbt, which echoes what it is given.
const std::string FAKE_DBT = VELLUMARK_FIXTURES_DIR "/project/fake_dbt";

// Every bridge and checker in this file is started with this bare interpreter name rather than a
// resolved path.
std::string system_python() {
  auto found = std::string("python3");
  return found;
}

// The cases give the rules. Options after the interpreter are dropped. With /usr/bin/env, also
// with -S, the next word is taken. A sh launcher yields the quoted path of its exec line, spaces
// kept. A file without #! gives nullopt.
TEST(BridgeInterpreter, ReadsTheDbtExecutablesHashBangLine) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"plain", "#!/venv/bin/python3\nimport x\n", "/venv/bin/python3"},
      {"with_option", "#!/venv/bin/python3 -E\n", "/venv/bin/python3"},
      {"env", "#!/usr/bin/env python3.9\n", "python3.9"},
      {"env_split", "#!/usr/bin/env -S python3 -u\n", "python3"},
      {"pip_sh_launcher",
       "#!/bin/sh\n'''exec' \"/very/long path/bin/python\" \"$0\" \"$@\"\n' '''\n",
       "/very/long path/bin/python"},
      {"no_hash_bang", "ELF binary", std::nullopt},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("dbt", c.script);
    EXPECT_EQ(BridgeClient::interpreter_from_script(dir.file("dbt")), c.expected);
  }
}

// The order is VELLUMARK_PYTHON, then the #! line of a dbt found on PATH, then plain python3. The
// ScopedEnv objects restore on scope exit, so the inner block's override is gone before the second
// check. The last PATH hides the dbt script.
TEST(BridgeInterpreter, OverrideThenDbtOnPathThenPython3) {
  testing::TempDir bin;
  bin.write("dbt", "#!/opt/dbt-env/bin/python\n");
  ::chmod(bin.file("dbt").c_str(), 0755);
  testing::ScopedEnv path("PATH", bin.path());
  {
    testing::ScopedEnv chosen("VELLUMARK_PYTHON", std::string("/my/python"));
    EXPECT_EQ(BridgeClient::find_interpreter(), "/my/python");
  }
  testing::ScopedEnv unset("VELLUMARK_PYTHON", std::nullopt);
  EXPECT_EQ(BridgeClient::find_interpreter(), "/opt/dbt-env/bin/python");
  testing::ScopedEnv empty_path("PATH", std::string("/nonexistent"));
  EXPECT_EQ(BridgeClient::find_interpreter(), "python3");
}

// The process starts with the first request, not at construction, as running() shows. A bad
// module_source and an unknown op each throw BridgeError naming what failed.
TEST(BridgeClient, AnswersRequestsOverItsOwnPipes) {
  testing::ScopedEnv pythonpath("PYTHONPATH", FAKE_DBT);
  BridgeClient bridge(system_python());
  EXPECT_FALSE(bridge.running());
  auto hello = bridge.hello();
  EXPECT_TRUE(bridge.running());
  EXPECT_EQ(hello.at("dbt_version").str(), "0.0.fake");
  auto path = bridge.module_source("json");
  ASSERT_TRUE(path.has_value());
  EXPECT_NE(path->find("json/__init__.py"), std::string::npos);
  try {
    bridge.module_source("no_such_module_here");
    FAIL() << "no error";
  } catch (const BridgeError& error) {
    EXPECT_NE(std::string(error.what()).find("no_such_module_here"), std::string::npos);
  }
  EXPECT_THROW(bridge.request("no_such_op"), BridgeError);
  // Failures of single requests leave the bridge serving.
  EXPECT_EQ(bridge.hello().at("dbt_version").str(), "0.0.fake");
}

// The fake runner echoes its args and cwd on stdout. Output of a "warn" run stays out of err, and
// "stderr" output lands in err. A refused run puts the reason in err even with nothing printed. An
// exception raised by the runner comes back as BridgeError carrying its message.
TEST(BridgeClient, InProcessRunCapturesOutputButNotWarnings) {
  testing::ScopedEnv pythonpath("PYTHONPATH", FAKE_DBT);
  testing::TempDir project_dir;
  BridgeClient bridge(system_python());
  auto run = bridge.run_dbt({"run", "warn"}, project_dir.path(), std::nullopt, false);
  EXPECT_TRUE(run.success);
  EXPECT_EQ(run.out, "args run warn\ncwd " + project_dir.path() + "\n");
  EXPECT_EQ(run.err, "");
  auto failed = bridge.run_dbt({"run", "stderr", "fail"}, project_dir.path(), std::nullopt, false);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.err, "written to stderr\n");
  // What stopped dbt is told even when dbt printed nothing.
  auto refused = bridge.run_dbt({"usage"}, project_dir.path(), std::nullopt, false);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.err, "Path '/nowhere/.dbt' does not exist.\n");
  try {
    bridge.run_dbt({"raise"}, project_dir.path(), std::nullopt, false);
    FAIL() << "no error";
  } catch (const BridgeError& error) {
    EXPECT_STREQ(error.what(), "runner blew up");
  }
}

// Paths are bytes: what is not UTF-8 reaches dbt as the same bytes and comes back unchanged.
TEST(BridgeClient, BytesThatAreNotUtf8GoThroughUnchanged) {
  testing::ScopedEnv pythonpath("PYTHONPATH", FAKE_DBT);
  testing::TempDir parent;
  // The directory name holds bytes that are not valid UTF-8. It serves both as an argument and as
  // the working directory, and both must come back byte for byte.
  const std::string dir = parent.path() + "/caf\xe9 \xff";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  BridgeClient bridge(system_python());
  auto run = bridge.run_dbt({"run", "--project-dir", dir}, dir, std::nullopt, false);
  EXPECT_TRUE(run.success);
  EXPECT_EQ(run.out, "args run --project-dir " + dir + "\ncwd " + dir + "\n");
  EXPECT_EQ(run.err, "");
}

// Passing true as the last argument keeps the parsed result as an object owned by this bridge
// process. After shutdown, owns() is false and the next run restarts the bridge without handing
// the stale object on, so the runner prints no manifest.
TEST(BridgeClient, AStoppedBridgeStartsAgainWithoutItsObjects) {
  testing::ScopedEnv pythonpath("PYTHONPATH", FAKE_DBT);
  testing::TempDir dir;
  BridgeClient bridge(system_python());
  auto parsed = bridge.run_dbt({"parse"}, dir.path(), std::nullopt, true);
  ASSERT_TRUE(parsed.result.has_value());
  EXPECT_TRUE(bridge.owns(*parsed.result));
  EXPECT_NE(bridge.run_dbt({"run"}, dir.path(), parsed.result, false).out.find("manifest"),
            std::string::npos);
  bridge.request("shutdown"); // the bridge process ends
  EXPECT_THROW(bridge.hello(), BridgeError);
  EXPECT_FALSE(bridge.owns(*parsed.result));
  // Started again: the old manifest is not handed on, dbt parses afresh.
  EXPECT_EQ(bridge.run_dbt({"run"}, dir.path(), parsed.result, false).out.find("manifest"),
            std::string::npos);
}

// The bridge may be in the middle of a long dbt run: an interrupt of the program must stop it
// before the program ends, or it would run on alone. SIGTERM too reaches dbt as an interrupt,
// on which it cancels its queries, and the program ends as soon as dbt has.
TEST(BridgeClient, AnInterruptStopsTheBridgeBeforeTheProgramEnds) {
  testing::ScopedEnv pythonpath("PYTHONPATH", FAKE_DBT);
  testing::TempDir dir;
  testing::ScopedEnv mark("FAKE_DBT_MARK", dir.file("mark"));
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove(dir.file("mark"));
    std::filesystem::remove(dir.file("mark.interrupted"));
    // The bridge lives in a forked child so the signal can end that whole program. _exit in the
    // child skips the test framework's own teardown.
    pid_t pid = ::fork();
    if (pid == 0) {
      BridgeClient bridge(system_python());
      bridge.run_dbt({"run", "sleep"}, dir.path(), std::nullopt, false);
      ::_exit(0);
    }
    // This polls up to 1200 times at 50 ms, about a minute, for the runner's mark file, which
    // holds the bridge process id.
    for (int i = 0; i < 1200 && !std::filesystem::exists(dir.file("mark")); ++i) {
      ::usleep(50000);
    }
    ASSERT_TRUE(std::filesystem::exists(dir.file("mark")));
    pid_t bridge_pid = std::stoi(dir.read("mark"));
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must die by the same signal rather than exit. kill with signal 0 only probes
    // whether the bridge pid is still alive. mark.interrupted shows the runner saw the interrupt.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_NE(::kill(bridge_pid, 0), 0) << "the bridge still runs";
    EXPECT_TRUE(std::filesystem::exists(dir.file("mark.interrupted")));
    // Well inside the grace the program gives a bridge that does not end.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  }
}

// Without PYTHONPATH the runner is missing, reported with kind runner_missing. An interpreter path
// that does not exist appears in the hello error, and a dbt run through it still reports
// runner_missing. A script that exits at once has its path, its stderr and "exit status 7" in the
// message.
TEST(BridgeClient, ReportsAMissingRunnerAndADeadInterpreter) {
  testing::ScopedEnv pythonpath("PYTHONPATH", std::nullopt);
  testing::TempDir dir;
  {
    BridgeClient bridge(system_python());
    try {
      bridge.run_dbt({"parse"}, dir.path(), std::nullopt, false);
      FAIL() << "no error";
    } catch (const BridgeError& error) {
      EXPECT_STREQ(error.what(), "dbt 1.5 runner not installed");
      EXPECT_EQ(error.kind(), "runner_missing");
    }
  }
  {
    BridgeClient bridge("/nonexistent/bin/python3");
    try {
      bridge.hello();
      FAIL() << "no error";
    } catch (const BridgeError& error) {
      EXPECT_NE(std::string(error.what()).find("/nonexistent/bin/python3"), std::string::npos);
    }
    // No interpreter, no runner: a dbt run says so in dbt's own terms.
    try {
      bridge.run_dbt({"parse"}, dir.path(), std::nullopt, false);
      FAIL() << "no error";
    } catch (const BridgeError& error) {
      EXPECT_STREQ(error.what(), "dbt 1.5 runner not installed");
      EXPECT_EQ(error.kind(), "runner_missing");
    }
  }
  {
    dir.write("broken-python", "#!/bin/sh\necho 'this environment is broken' >&2\nexit 7\n");
    ::chmod(dir.file("broken-python").c_str(), 0755);
    BridgeClient bridge(dir.file("broken-python"));
    try {
      bridge.hello();
      FAIL() << "no error";
    } catch (const BridgeError& error) {
      std::string message = error.what();
      EXPECT_NE(message.find(dir.file("broken-python")), std::string::npos) << message;
      EXPECT_NE(message.find("this environment is broken"), std::string::npos) << message;
      EXPECT_NE(message.find("exit status 7"), std::string::npos) << message;
    }
  }
}

// The bridge runs in the user's dbt environment, on any Python that dbt 1.3 supports (3.7 and
// later): nothing in it may need a newer interpreter.
TEST(BridgePython, KeepsToWhatPython37Runs) {
  // The checker reads Python source from stdin and first parses it with feature_version (3, 7). It
  // then walks the full tree for the constructs, modules, methods and attributes it names one by
  // one. Each finding prints as "line: what", sorted by line, so clean source gives empty output.
  const std::string checker = R"(
import ast, re, sys
source = sys.stdin.read()
found = []
try:
    ast.parse(source, feature_version=(3, 7))
except SyntaxError as error:
    found.append((error.lineno or 0, "syntax newer than 3.7: %s" % error.msg))
tree = ast.parse(source)
BUILTIN_GENERICS = {"list", "dict", "tuple", "set", "frozenset", "type"}
NEWER_MODULES = {"importlib.metadata", "zoneinfo", "graphlib", "tomllib"}
NEWER_CALLS = {"removeprefix", "removesuffix", "is_relative_to"}
NEWER_ATTRIBUTES = {("functools", "cache"), ("math", "prod"), ("shlex", "join"),
                    ("asyncio", "to_thread"), ("math", "isqrt")}
SELF_DOCUMENTING = re.compile(r"\{[^{}]*[^=!<>]=\s*(![rsa])?(:[^{}]*)?\}")
def annotations(node):
    if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
        args = node.args
        for arg in args.args + args.kwonlyargs + [args.vararg, args.kwarg]:
            if arg is not None and arg.annotation is not None:
                yield arg.annotation
        if node.returns is not None:
            yield node.returns
    if isinstance(node, ast.AnnAssign):
        yield node.annotation
for node in ast.walk(tree):
    line = getattr(node, "lineno", 0)
    if isinstance(node, ast.NamedExpr):
        found.append((line, "assignment expression"))
    if (isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda))
            and node.args.posonlyargs):
        found.append((line, "positional-only parameters"))
    if hasattr(ast, "Match") and isinstance(node, ast.Match):
        found.append((line, "match statement"))
    if isinstance(node, ast.JoinedStr):
        if SELF_DOCUMENTING.search(ast.get_source_segment(source, node) or ""):
            found.append((line, "f-string with ="))
    for annotation in annotations(node):
        for part in ast.walk(annotation):
            if (isinstance(part, ast.Subscript) and isinstance(part.value, ast.Name)
                    and part.value.id in BUILTIN_GENERICS):
                found.append((line, "subscripted built-in type in an annotation"))
            if isinstance(part, ast.BinOp) and isinstance(part.op, ast.BitOr):
                found.append((line, "X | Y in an annotation"))
    if isinstance(node, ast.Import):
        for alias in node.names:
            if alias.name in NEWER_MODULES:
                found.append((line, "module " + alias.name))
    if isinstance(node, ast.ImportFrom) and node.module in NEWER_MODULES:
        found.append((line, "module " + node.module))
    if isinstance(node, ast.Attribute):
        if node.attr in NEWER_CALLS:
            found.append((line, node.attr))
        if isinstance(node.value, ast.Name) and (node.value.id, node.attr) in NEWER_ATTRIBUTES:
            found.append((line, node.value.id + "." + node.attr))
for line, what in sorted(found):
    print("%d: %s" % (line, what))
)";
  // The checker itself must notice what it looks for.
  const std::vector<std::pair<std::string, std::string>> newer = {
      {"if (n := 1):\n    pass\n", "1: assignment expression"},
      {"def f(a, /):\n    pass\n", "1: positional-only parameters"},
      {"x = 1\ny = f'{x=}'\n", "2: f-string with ="},
      {"def f(a: list[str]) -> None:\n    pass\n", "1: subscripted built-in type in an annotation"},
      {"import importlib.metadata\n", "1: module importlib.metadata"},
      {"'ab'.removeprefix('a')\n", "1: removeprefix"},
  };
  // check runs the checker through system_python with the source on stdin and returns the process
  // result: returncode, stdout and stderr.
  auto check = [&](const std::string& source) {
    foundation::ProcessOptions options;
    options.argv = {system_python(), "-c", checker};
    options.stdin_text = source;
    return foundation::run_process(options);
  };
  // Each sample must produce its own finding line, which proves the checker does not pass
  // everything silently.
  for (const auto& [source, finding] : newer) {
    SCOPED_TRACE(source);
    auto result = check(source);
    EXPECT_NE(result.stdout_text.find(finding + "\n"), std::string::npos)
        << result.stdout_text << result.stderr_text;
  }
  // Every embedded bridge file must run the checker to exit code 0 with no findings.
  for (const auto& file : embedded_python_files()) {
    SCOPED_TRACE(std::string(file.name));
    auto result = check(std::string(file.text));
    EXPECT_EQ(result.returncode, 0) << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "");
  }
}

// dbt_runner's success follows the runner's flag alone. run_dbt_command also fails when stderr has
// text, while "warn" still succeeds. After dbt_parse, the manifest object is handed to a run only
// with use_manifest_obj. dbt_parse itself never receives one, and replaces it on success.
TEST(InProcessRunner, SuccessRulesAndTheParsedManifestObject) {
  testing::ScopedEnv pythonpath("PYTHONPATH", FAKE_DBT);
  testing::ScopedEnv python("VELLUMARK_PYTHON", system_python());
  testing::TempDir root;
  DBTProject project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);

  // The runner's flag alone decides dbt_runner; run_dbt_command also fails on standard error.
  auto direct = project.dbt_runner({"run", "stderr"});
  EXPECT_TRUE(direct.success);
  EXPECT_FALSE(
      project.run_dbt_command({"run"}, {.cli_args = std::vector<std::string>{"stderr"}}).success);
  EXPECT_TRUE(
      project.run_dbt_command({"run"}, {.cli_args = std::vector<std::string>{"warn"}}).success);

  auto parsed = project.dbt_parse();
  EXPECT_TRUE(parsed.success);
  ASSERT_TRUE(project.manifest_obj.has_value());
  auto kept = *project.manifest_obj;
  EXPECT_NE(
      project.run_dbt_command({"run"}, {.use_manifest_obj = true}).out.find("manifest parsed-"),
      std::string::npos);
  EXPECT_EQ(project.run_dbt_command({"run"}).out.find("manifest"), std::string::npos);
  EXPECT_EQ(project.dbt_parse().out.find("manifest"), std::string::npos); // never handed one
  EXPECT_FALSE(*project.manifest_obj == kept); // a successful parse replaces it
}

TEST(InProcessRunner, ParseTakesTheRunnersFlagAloneAndKeepsTheObjectOnFailure) {
  testing::TempDir root;
  testing::ScopedEnv pythonpath("PYTHONPATH", FAKE_DBT);
  testing::ScopedEnv python("VELLUMARK_PYTHON", system_python());
  // The fake runner reads this control file on each call, so rewriting it changes the next run's
  // behaviour.
  testing::ScopedEnv control("FAKE_DBT_CONTROL", root.file("control"));
  DBTProject project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_6);

  root.write("control", "stderr");
  ToolResult noisy = project.dbt_parse();
  EXPECT_TRUE(noisy.success);
  EXPECT_EQ(noisy.err, "written to stderr\n");
  // rfind at position 0 matches only at the very start, so the output must begin with these fixed
  // flags and the project's target path.
  EXPECT_EQ(noisy.out.rfind("args --no-use-colors --no-populate-cache parse --target-path " +
                                *project.target_path,
                            0),
            0u)
      << noisy.out;
  ASSERT_TRUE(project.manifest_obj.has_value());
  auto kept = *project.manifest_obj;

  root.write("control", "fail");
  // A failed parse keeps the earlier object unchanged, and it stays usable by a later run.
  EXPECT_FALSE(project.dbt_parse().success);
  ASSERT_TRUE(project.manifest_obj.has_value());
  EXPECT_TRUE(*project.manifest_obj == kept);
  // The kept object is still alive in the bridge: a run can be handed it.
  root.write("control", "");
  EXPECT_NE(project.run_dbt_command({"run"}, {.use_manifest_obj = true}).out.find("manifest"),
            std::string::npos);
}

// The connection sequence as dbt's adapter layer sees it, through a stand-in of that layer
// that records every call; a query of "calls" answers with the record.
TEST(WarehouseConnection, ConfiguresDbtAfreshAndNamesEveryConnection) {
  testing::ScopedEnv pythonpath("PYTHONPATH", FAKE_DBT);
  testing::ScopedEnv python("VELLUMARK_PYTHON", system_python());
  testing::TempDir root;
  testing::TempDir profiles;
  profiles.write("profiles.yml", "unused: true\n");
  testing::ScopedEnv dir("DBT_PROFILES_DIR", profiles.path());
  std::filesystem::create_directories(root.file("refused"));
  // Pointing dbt_root_path at the refused directory makes adapter registration throw, as checked
  // below.
  DBTProject project(root.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);

  project.get_dbt_connection();
  const BridgeConnection first = *project.connection;
  // Only the length of 100 is fixed, and a later connection must get a different name.
  EXPECT_EQ(first.name.size(), 100u);
  EXPECT_EQ(first.type, "fake");

  // A failing adapter registration leaves the connection as it was and dbt's loggers in place.
  project.dbt_root_path = root.file("refused");
  try {
    project.get_dbt_connection();
    FAIL() << "no error";
  } catch (const BridgeError& error) {
    EXPECT_STREQ(error.what(), "adapter refused");
  }
  // The failed registration left the earlier connection in place, shown by its unchanged name.
  EXPECT_EQ(project.connection->name, first.name);
  project.dbt_root_path = root.path();

  project.get_dbt_connection();
  EXPECT_NE(project.connection->name, first.name);
  std::vector<std::string> calls;
  // The "calls" query returns one recorded call per row, in the first column.
  QueryResult recorded = project.run_query("calls");
  for (const auto& row : recorded.rows.as_array()) {
    calls.push_back(row.at(std::size_t{0}).str());
  }
  // sequence lists the calls one get_dbt_connection makes for a project directory, from
  // configuring args to registering the adapter. get_adapter and the naming follow only when
  // registration succeeded.
  auto sequence = [&](const std::string& project_dir, bool registered) {
    // The stand-in reports a dbt version before 1.5, so `vars` travels as dbt 1.4 reads it.
    std::vector<std::string> steps = {
        "set_from_args Namespace profiles_dir=" + profiles.path() + " project_dir=" + project_dir +
            " profile=None target=None vars='{}' threads=None; then DBTArgs",
        "collect_parts " + profiles.path() + " cwd=" + project_dir,
        "from_parts project part, profile part, DBTArgs", "reset_adapters loggers=1",
        "register_adapter loggers=0"};
    if (registered) {
      steps.insert(steps.end(), {"get_adapter loggers=1", "set_connection_name 100 letters"});
    }
    return steps;
  };
  std::vector<std::string> expected;
  // There are three attempts in order: the first success, the refused directory, then the second
  // success. run_query names its own connection once more at the end.
  for (const auto& [dir_path, registered] : std::vector<std::pair<std::string, bool>>{
           {root.path(), true}, {root.file("refused"), false}, {root.path(), true}}) {
    auto steps = sequence(dir_path, registered);
    expected.insert(expected.end(), steps.begin(), steps.end());
  }
  expected.push_back("set_connection_name 100 letters"); // the query's own
  EXPECT_EQ(calls, expected);
}

} // namespace
} // namespace vellumark::project
