# Bridge between vellumark and the dbt installation of the user's Python environment.
#
# Protocol: JSON lines over a pipe pair of its own. The bridge reads requests from fd 3 and
# writes answers to fd 4; standard output and standard error belong to dbt and are never used
# for the protocol. One request per line, one answer per request, in order:
#   request  {"id": N, "op": NAME, ...arguments}
#   answer   {"id": N, "ok": true, "result": VALUE}
#          | {"id": N, "ok": false, "error": TEXT, "kind": KIND}
# KIND is "runner_missing" when dbt's in-process runner cannot be imported, "handle" for an
# unknown object handle, "bad_request" for a malformed request, else "error".
# Objects that must stay in this process (dbt's parsed manifest, adapter connections) are kept
# under integer handles that the caller passes back; "release" drops one.
# Operations:
#   hello                                   -> {python, executable, dbt_version}
#   dbt_run {args, cwd, manifest?, keep_result?}
#                                           -> {stdout, stderr, success, result, result_type}
#   connect {args: {profiles_dir, project_dir, profile, target, vars, threads}}
#                                           -> {connection, name, type}
#   query {connection, sql, limit?}         -> {columns, rows, status}
#   module_source {module}                  -> {path}
#   bq_dry_run {connection, sql}            -> {bytes, error}: BigQuery's failure as text
#   bq_describe {connection, table}         -> {columns: [{name, type}], error}: top-level fields
#   bq_query {connection, sql}              -> {columns, rows}: a query job, default settings
#   bq_table {connection, project, dataset, table}
#                                           -> {table, type, location}: `table` a handle
#   bq_list_rows {connection, table}        -> {columns, rows}: every row, no query job
#   disconnect {connection}                 -> null: closes the connection, drops its handle
#   release {handle}                        -> null
#   shutdown                                -> null, then the bridge exits
# Runs on every Python that dbt 1.3-1.7 supports: keep to Python 3.7 syntax.

import io
import json
import os
import random
import signal
import string
import sys
import traceback
import warnings

if sys.path and sys.path[0] in ("", "."):
    # Started with -c: the working directory must not shadow installed modules.
    del sys.path[0]

REQUEST_FD = 3
ANSWER_FD = 4


class BridgeError(Exception):
    def __init__(self, message, kind="error"):
        Exception.__init__(self, message)
        self.kind = kind


class DBTArgs(object):
    """dbt's global arguments, read by dbt's flag and configuration set-up by attribute."""

    __slots__ = ("profiles_dir", "project_dir", "profile", "target", "vars", "threads")

    def __init__(self, profiles_dir, project_dir, profile=None, target=None, vars=None,
                 threads=None):
        object.__setattr__(self, "profiles_dir", profiles_dir)
        object.__setattr__(self, "project_dir", project_dir)
        object.__setattr__(self, "profile", profile)
        object.__setattr__(self, "target", target)
        object.__setattr__(self, "vars", {} if vars is None else vars)
        object.__setattr__(self, "threads", threads)

    def __setattr__(self, name, value):
        raise AttributeError("DBTArgs is frozen")

    def __getattr__(self, name):
        # dbt asks for many optional flags; an unknown one is simply not set.
        return None

    def to_namespace(self):
        import argparse
        import copy

        return argparse.Namespace(
            profiles_dir=self.profiles_dir,
            project_dir=self.project_dir,
            profile=self.profile,
            target=self.target,
            vars=copy.deepcopy(self.vars),
            threads=self.threads,
        )


class Bridge(object):
    def __init__(self, real_stderr):
        self.objects = {}
        self.next_handle = 1
        self.real_stderr = real_stderr

    # --- object handles -------------------------------------------------------------------
    def keep(self, obj):
        handle = self.next_handle
        self.next_handle += 1
        self.objects[handle] = obj
        return handle

    def lookup(self, handle):
        if handle not in self.objects:
            raise BridgeError("unknown bridge handle: %r" % (handle,), "handle")
        return self.objects[handle]

    # --- operations -----------------------------------------------------------------------
    def op_hello(self, req):
        return {
            "python": "%d.%d.%d" % sys.version_info[:3],
            "executable": sys.executable,
            "dbt_version": dbt_version(),
        }

    def op_release(self, req):
        self.objects.pop(req.get("handle"), None)
        return None

    def op_module_source(self, req):
        import importlib

        name = req.get("module")
        if not isinstance(name, str) or not name:
            raise BridgeError("module_source needs a module name", "bad_request")
        module = importlib.import_module(name)
        spec = getattr(module, "__spec__", None)
        path = None
        if spec is not None and getattr(spec, "has_location", False):
            path = spec.origin
        if path is None:
            path = getattr(module, "__file__", None)
        return {"path": path}

    def op_dbt_run(self, req):
        try:
            from dbt.cli.main import dbtRunner
        except ImportError:
            raise BridgeError("dbt 1.5 runner not installed", "runner_missing")

        args = req.get("args")
        if not isinstance(args, list) or not all(isinstance(a, str) for a in args):
            raise BridgeError("dbt_run needs a list of text arguments", "bad_request")
        manifest_handle = req.get("manifest")
        if manifest_handle is not None:
            runner = dbtRunner(manifest=self.lookup(manifest_handle))
        else:
            runner = dbtRunner()

        with working_directory(req.get("cwd")):
            out_buffer, err_buffer = io.StringIO(), io.StringIO()
            saved_out, saved_err = sys.stdout, sys.stderr
            saved_showwarning = warnings.showwarning
            warnings.showwarning = self.show_warning
            sys.stdout = out_buffer
            sys.stderr = err_buffer
            try:
                if "run-operation" in args:
                    result = invoke_cancelling_on_interrupt(runner, args)
                else:
                    result = runner.invoke(args, send_anonymous_usage_stats=False)
                out_text = out_buffer.getvalue()
                err_text = err_buffer.getvalue()
            finally:
                sys.stdout = saved_out
                sys.stderr = saved_err
                warnings.showwarning = saved_showwarning

        success = bool(getattr(result, "success", False))
        exception = getattr(result, "exception", None)
        if not success and exception is not None:
            # The runner hands back what stopped dbt without printing it, where dbt's command
            # line would have printed it: the caller must be told why the run failed.
            text = str(exception) or type(exception).__name__
            if text not in out_text and text not in err_text:
                err_text += text + "\n"
        value = getattr(result, "result", None)
        handle = None
        if req.get("keep_result") and value is not None:
            handle = self.keep(value)
        return {
            "stdout": out_text,
            "stderr": err_text,
            "success": success,
            "result": handle,
            "result_type": None if value is None else type(value).__name__,
        }

    def show_warning(self, message, category, filename, lineno, file=None, line=None):
        # Library warnings are no dbt error: they go to the bridge's own log, not to the
        # captured standard error of the run.
        try:
            text = warnings.formatwarning(message, category, filename, lineno, line)
            self.real_stderr.write(text)
            self.real_stderr.flush()
        except Exception:
            pass

    def op_connect(self, req):
        from dbt.adapters.factory import get_adapter, register_adapter, reset_adapters
        from dbt.config.runtime import RuntimeConfig
        import dbt.events.functions as event_functions
        from dbt.flags import set_from_args

        raw = req.get("args") or {}
        cli_vars = raw.get("vars") if raw.get("vars") is not None else {}
        if dbt_minor_version() < (1, 5):
            # Before 1.5 dbt reads `vars` as YAML text, as given on its command line.
            cli_vars = json.dumps(cli_vars)
        args = DBTArgs(
            raw.get("profiles_dir"),
            raw.get("project_dir"),
            raw.get("profile"),
            raw.get("target"),
            cli_vars,
            raw.get("threads"),
        )
        # Relative paths of a profile (a DuckDB file) are relative to the project, as in runs.
        with working_directory(args.project_dir):
            set_from_args(args.to_namespace(), args)
            project, profile = RuntimeConfig.collect_parts(args)
            config = RuntimeConfig.from_parts(project, profile, args)
            reset_adapters()
            manager = getattr(event_functions, "EVENT_MANAGER", None)
            saved_loggers = None
            if manager is not None and hasattr(manager, "loggers"):
                saved_loggers = manager.loggers
                manager.loggers = []
            try:
                register_adapter(config)
            finally:
                if saved_loggers is not None:
                    manager.loggers = saved_loggers
            adapter = get_adapter(config)
            name = "".join(random.choice(string.ascii_letters) for _ in range(100))
            connection = adapter.connections.set_connection_name(name)
        handle = self.keep((adapter, name, connection, args.project_dir))
        return {"connection": handle, "name": name, "type": adapter.type()}

    def op_query(self, req):
        adapter, name, _, project_dir = self.lookup(req.get("connection"))
        sql = req.get("sql")
        if not isinstance(sql, str):
            raise BridgeError("query needs SQL text", "bad_request")
        with working_directory(project_dir):
            adapter.connections.set_connection_name(name)
            response, table = adapter.execute(sql, auto_begin=True, fetch=True)
            adapter.connections.commit_if_has_connection()
        limit = req.get("limit")
        rows = []
        for index, row in enumerate(table.rows):
            if limit is not None and index >= limit:
                break
            rows.append([plain_value(v) for v in row])
        status = getattr(response, "_message", None)
        return {
            "columns": [str(c) for c in table.column_names],
            "rows": rows,
            "status": None if status is None else str(status),
        }

    def op_bq_dry_run(self, req):
        _, _, connection, _ = self.lookup(req.get("connection"))
        sql = req.get("sql")
        if not isinstance(sql, str):
            raise BridgeError("bq_dry_run needs SQL text", "bad_request")
        from google.cloud import bigquery

        client = connection.handle
        config = bigquery.QueryJobConfig(dry_run=True, use_query_cache=False)
        try:
            job = client.query(sql, job_config=config)
            return {"bytes": job.total_bytes_processed, "error": None}
        except Exception as error:
            return {"bytes": None, "error": str(error)}

    def op_bq_describe(self, req):
        _, _, connection, _ = self.lookup(req.get("connection"))
        table = req.get("table")
        if not isinstance(table, str):
            raise BridgeError("bq_describe needs a table name", "bad_request")
        client = connection.handle
        try:
            fields = client.get_table(table).schema
            columns = [{"name": field.name, "type": field.field_type} for field in fields]
            return {"columns": columns, "error": None}
        except Exception as error:
            return {"columns": None, "error": str(error)}

    # BigQuery client failures raise: their texts reach the caller unchanged.
    def op_bq_query(self, req):
        _, _, connection, _ = self.lookup(req.get("connection"))
        sql = req.get("sql")
        if not isinstance(sql, str):
            raise BridgeError("bq_query needs SQL text", "bad_request")
        return row_frame(connection.handle.query(sql).result())

    def op_bq_table(self, req):
        _, _, connection, _ = self.lookup(req.get("connection"))
        parts = [req.get(key) for key in ("project", "dataset", "table")]
        if not all(isinstance(part, str) for part in parts):
            raise BridgeError("bq_table needs project, dataset and table", "bad_request")
        from google.cloud import bigquery

        reference = bigquery.DatasetReference(parts[0], parts[1]).table(parts[2])
        table = connection.handle.get_table(reference)
        return {
            "table": self.keep(table),
            "type": table.table_type,
            "location": getattr(table, "location", None),
        }

    def op_bq_list_rows(self, req):
        _, _, connection, _ = self.lookup(req.get("connection"))
        table = self.lookup(req.get("table"))
        return row_frame(connection.handle.list_rows(table))

    def op_disconnect(self, req):
        handle = req.get("connection")
        adapter, _, connection, _ = self.lookup(handle)
        try:
            if adapter is not None and connection is not None:
                manager = adapter.connections
                manager.close(connection)
                # Forget it too, so that no later run on this thread picks up a closed one.
                with manager.lock:
                    key = manager.get_thread_identifier()
                    if manager.thread_connections.get(key) is connection:
                        del manager.thread_connections[key]
        finally:
            self.objects.pop(handle, None)
        return None


def invoke_cancelling_on_interrupt(runner, args):
    # dbt runs the nodes of its other commands in threads of their own and cancels their
    # queries on an interrupt; a macro's query runs in the calling thread, where an interrupt
    # waits until the warehouse answers. So the macro runs in a thread here, and an interrupt
    # cancels its query before it takes its course.
    import threading

    outcome = {}

    def invoke():
        try:
            outcome["result"] = runner.invoke(args, send_anonymous_usage_stats=False)
        except BaseException as error:  # noqa: B902 - handed to the calling thread
            outcome["error"] = error

    thread = threading.Thread(target=invoke, name="vellumark-run-operation")
    thread.daemon = True
    thread.start()
    try:
        while thread.is_alive():
            thread.join(0.1)
    except KeyboardInterrupt:
        cancel_open_queries()
        thread.join(5)
        raise
    if "error" in outcome:
        raise outcome["error"]
    return outcome["result"]


def cancel_open_queries():
    # The queries of other threads, on a connection of this thread's own, as dbt does.
    try:
        from dbt.adapters.factory import FACTORY
    except ImportError:
        return
    for adapter in list(FACTORY.adapters.values()):
        try:
            with adapter.connection_named("vellumark_cancel"):
                adapter.cancel_open_connections()
        except Exception:
            traceback.print_exc(file=sys.stderr)


def row_frame(rows):
    # A BigQuery row iterator: the schema's column names, then the rows in the order read.
    values = [[nested_value(v) for v in row.values()] for row in rows]
    return {"columns": [field.name for field in (rows.schema or [])], "rows": values}


def nested_value(value):
    # BigQuery gives repeated fields as lists and records as dicts: keep them JSON.
    if isinstance(value, (list, tuple)):
        return [nested_value(item) for item in value]
    if isinstance(value, dict):
        return dict((str(key), nested_value(item)) for key, item in value.items())
    return plain_value(value)


class working_directory(object):
    def __init__(self, path):
        self.path = path
        self.previous = None

    def __enter__(self):
        self.previous = os.getcwd()
        if self.path:
            os.chdir(self.path)

    def __exit__(self, *exc):
        os.chdir(self.previous)
        return False


def dbt_version():
    try:
        from dbt.version import __version__

        return str(__version__)
    except Exception:
        return None


def dbt_minor_version():
    text = dbt_version() or ""
    parts = text.split(".")
    try:
        return (int(parts[0]), int(parts[1]))
    except (IndexError, ValueError):
        return (0, 0)


def plain_value(value):
    import datetime
    import decimal

    if value is None or isinstance(value, (bool, str, int)):
        return value
    if isinstance(value, float):
        return value if value == value and value not in (float("inf"), float("-inf")) else None
    if isinstance(value, decimal.Decimal):
        if value == value.to_integral_value():
            return int(value)
        return float(value)
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, datetime.timedelta):
        return value.total_seconds()
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).hex()
    return str(value)


def interrupt_on_terminate():
    # dbt cancels its warehouse queries on an interrupt but dies on SIGTERM or SIGHUP with the
    # queries still running: make them interrupts. One that the caller ignores stays ignored.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(sig) == signal.SIG_DFL:
            signal.signal(sig, signal.default_int_handler)


def main():
    interrupt_on_terminate()
    # dbt 1.5+ lets a profile's or project's send_anonymous_usage_stats override the runner's
    # keyword argument, but not this variable; worker processes that dbt starts inherit it.
    os.environ["DBT_SEND_ANONYMOUS_USAGE_STATS"] = "false"
    # Paths are bytes: those that are not UTF-8 become lone surrogates, as os.fsdecode makes
    # them, which os functions take back as the same bytes; answers carry them as \udcXX.
    requests = io.open(REQUEST_FD, "r", encoding="utf-8", errors="surrogateescape", newline="\n")
    answers = io.open(ANSWER_FD, "w", encoding="utf-8", newline="\n")
    for fd in (REQUEST_FD, ANSWER_FD):
        os.set_inheritable(fd, False)
    bridge = Bridge(sys.stderr)
    standin = os.environ.get("VELLUMARK_BRIDGE_STANDIN")
    if standin:
        # Tests of warehouses that cannot run here answer through a stand-in for dbt's adapter.
        namespace = {"__file__": standin}
        with io.open(standin, encoding="utf-8") as source:
            exec(compile(source.read(), standin, "exec"), namespace)
        namespace["install"](bridge, BridgeError)
    for line in requests:
        line = line.strip()
        if not line:
            continue
        request_id = None
        request = {}
        try:
            request = json.loads(line)
            if not isinstance(request, dict):
                request = {}
                raise BridgeError("a request must be a JSON object", "bad_request")
            request_id = request.get("id")
            op = request.get("op")
            handler = getattr(bridge, "op_%s" % op, None) if isinstance(op, str) else None
            if op == "shutdown":
                answer = {"id": request_id, "ok": True, "result": None}
            elif handler is None:
                raise BridgeError("unknown bridge operation: %r" % (op,), "bad_request")
            else:
                answer = {"id": request_id, "ok": True, "result": handler(request)}
        except BridgeError as error:
            answer = {"id": request_id, "ok": False, "error": str(error), "kind": error.kind}
        except BaseException as error:  # noqa: B902 - every failure goes back to the caller
            if isinstance(error, (KeyboardInterrupt, SystemExit)):
                raise
            traceback.print_exc(file=sys.stderr)
            message = str(error) or type(error).__name__
            answer = {"id": request_id, "ok": False, "error": message, "kind": "error"}
        answers.write(json.dumps(answer, ensure_ascii=True) + "\n")
        answers.flush()
        if answer.get("ok") and request.get("op") == "shutdown":
            break


if __name__ == "__main__":
    main()
