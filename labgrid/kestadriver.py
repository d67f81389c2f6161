"""kesta in labgrid: runs the PL790 demonstration, or a script, on the serial port of a place.

The environment file imports this file and names the driver beside the port:

    imports:
      - /usr/share/kesta/labgrid/kestadriver.py
    targets:
      main:
        resources:
          NetworkSerialPort: {host: labbox, port: 3001, protocol: rfc2217}
        drivers:
          KestaDriver: {cts: "yes", auto: 0, check: true}

and a test runs it:

    def test_demo(target):
        kesta = target.get_driver("KestaDriver")
        target.activate(kesta)
        kesta.run_demo(name="demo")

Every run gets a directory of its own under `results` (the trace, the screens written without
a terminal, the summary, the report, the JUnit file and the pictures), kept whatever the end.
A run that does not end with status 0 raises: KestaCheckFailed (an AssertionError) when it
completed but the check failed, KestaError otherwise; both carry the KestaResult.
"""

import ctypes
import datetime
import json
import logging
import os
import re
import shutil
import signal
import subprocess

import attr

from labgrid.driver.common import Driver
from labgrid.factory import target_factory
from labgrid.resource import NetworkSerialPort, SerialPort
from labgrid.step import step
from labgrid.util.proxy import proxymanager

__all__ = ["KestaDriver", "KestaResult", "KestaError", "KestaCheckFailed"]

# kesta's exit statuses.
EXIT_OK = 0
EXIT_FATAL = 1
EXIT_USAGE = 2
EXIT_CHECK_FAILED = 3
EXIT_BREAK = 130

# How long kesta is given to close the port and write its files once it is told to stop.
STOP_GRACE_SECONDS = 15
# What of standard error is kept in memory; the whole of it stays in the run's file.
SUMMARY_TAIL_BYTES = 64 * 1024
# A report larger than this is not read back (it stays on disk).
REPORT_MAX_BYTES = 64 * 1024 * 1024

_PR_SET_PDEATHSIG = 1
# Looked up here, not in the child: between fork and exec only the call itself is made.
try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):
    _prctl = None


def _end_with_parent():
    # A kesta left behind by a test process that was killed would hold the place's port.
    if _prctl is not None:
        _prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def _verdict(status):
    if status == EXIT_OK:
        return "passed"
    if status == EXIT_CHECK_FAILED:
        return "check failed"
    if status == EXIT_FATAL:
        return "fatal error"
    if status == EXIT_USAGE:
        return "command line refused"
    if status == EXIT_BREAK:
        return "broken off"
    if status > 128:
        return f"ended by signal {status - 128}"
    if status < 0:
        return f"killed by signal {-status}"
    return f"exit status {status}"


def _tail(path, limit):
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - limit))
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def _kept(name):
    """A property: the path of the run's file `name`, or None when kesta wrote none."""
    def path(result):
        candidate = os.path.join(result.directory, name)
        return candidate if os.path.isfile(candidate) else None
    return property(path)


@attr.s(frozen=True)
class KestaResult:
    """What one run of kesta left: its status and the files in its directory."""

    status = attr.ib()
    command = attr.ib()
    directory = attr.ib()
    # Standard error's last part: the reasons and the summary line.
    summary = attr.ib()
    timed_out = attr.ib(default=False)

    @property
    def verdict(self):
        return _verdict(self.status)

    trace = _kept("trace.txt")
    # Standard output: the screens kesta writes as text at each prompt without a terminal.
    screens = _kept("screens.txt")
    report = _kept("report.json")
    junit = _kept("junit.xml")

    @property
    def pictures(self):
        folder = os.path.join(self.directory, "pictures")
        if not os.path.isdir(folder):
            return []
        return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".png"))

    def report_data(self):
        """The report as JSON, or None when kesta wrote none."""
        if self.report is None:
            return None
        with open(self.report, "rb") as f:
            text = f.read(REPORT_MAX_BYTES + 1)
        if len(text) > REPORT_MAX_BYTES:
            raise ValueError(f"{self.report} is larger than {REPORT_MAX_BYTES} bytes")
        return json.loads(text)


class KestaError(Exception):
    """kesta ended otherwise than with status 0; `result` says how and where its files are."""

    def __init__(self, message, result):
        super().__init__(message)
        self.result = result


class KestaCheckFailed(KestaError, AssertionError):
    """The run completed, but what the controller answered is not what it should have."""


def _optional(kind):
    return attr.validators.optional(attr.validators.instance_of(kind))


def _run_name(name):
    """A directory name for the run: the caller's, made safe, or the time in UTC."""
    if name is None:
        return datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%S.%fZ")
    safe = re.sub(r"[^A-Za-z0-9._-]", "_", str(name))
    # Never "", "." or "..", nor a hidden name.
    return "run" + safe if not safe or safe.startswith(".") else safe


@target_factory.reg_driver
@attr.s(eq=False)
class KestaDriver(Driver):
    """Runs kesta unattended on the place's serial port: a local one (RawSerialPort,
    USBSerialPort) or one served across the network (NetworkSerialPort, rfc2217 or raw).
    kesta sets the line to 9600 8N1 itself, whatever speed the resource names."""

    bindings = {"port": {"SerialPort", "NetworkSerialPort"}}

    # The answer to the CTS question: "yes" or "no" (kesta's own default when not given).
    cts = attr.ib(default=None,
                  validator=attr.validators.optional(attr.validators.in_(["yes", "no"])))
    # Seconds before Enter at each end-of-section prompt (kesta's default when not given).
    auto = attr.ib(default=None, validator=_optional((int, float)))
    # The viewport range for LCD6, "START,END".
    range = attr.ib(default=None, validator=_optional(str))
    scroll_seconds = attr.ib(default=None, validator=_optional((int, float)))
    switch_seconds = attr.ib(default=None, validator=_optional((int, float)))
    repeat = attr.ib(default=None, validator=_optional(int))
    # With repeat: every run is made even after a failed one.
    keep_going = attr.ib(default=False, validator=attr.validators.instance_of(bool))
    # The verdict: the software PL790 beside the port judges every reply; the JSON report and
    # the JUnit file of the run.
    check = attr.ib(default=False, validator=attr.validators.instance_of(bool))
    report = attr.ib(default=False, validator=attr.validators.instance_of(bool))
    junit = attr.ib(default=False, validator=attr.validators.instance_of(bool))
    # Keep kesta's pictures of the display in the run's directory (pictures/).
    lcd_png = attr.ib(default=False, validator=attr.validators.instance_of(bool))
    # A directory with FARM1.PXL to FARM4.PXL (kesta's own pictures when not given).
    pictures = attr.ib(default=None, validator=_optional(str))
    # Where the runs' directories go; relative to the environment file.
    results = attr.ib(default="kesta-results", validator=attr.validators.instance_of(str))
    # A run still going after this many seconds is broken off, and fails. None: no bound
    # here, as every wait of kesta's has its own.
    timeout = attr.ib(default=None, validator=_optional((int, float)))
    # More of kesta's options, given as they are.
    args = attr.ib(default=attr.Factory(list), validator=attr.validators.instance_of(list))

    def __attrs_post_init__(self):
        super().__attrs_post_init__()
        self.logger = logging.getLogger(f"KestaDriver:{self.target.name}")
        env = self.target.env
        self.tool = (env.config.get_tool("kesta") if env else None) or "kesta"
        if env:
            self.results = env.config.resolve_path(self.results)
            if self.pictures:
                self.pictures = env.config.resolve_path(self.pictures)

    def on_activate(self):
        self.address = self._address()

    def _address(self):
        """The port as kesta names it."""
        if isinstance(self.port, SerialPort):
            if not self.port.port:
                raise KestaError(f"{self.port} names no device", None)
            return self.port.port
        if self.port.protocol not in ("rfc2217", "raw"):
            raise KestaError(f"{self.port} has protocol {self.port.protocol!r}: "
                             "kesta takes rfc2217 and raw", None)
        host, port = proxymanager.get_host_and_port(self.port)
        if ":" in host and not host.startswith("["):
            host = f"[{host}]"
        scheme = "rfc2217" if self.port.protocol == "rfc2217" else "tcp"
        return f"{scheme}://{host}:{port}"

    def _common_options(self, directory):
        options = ["--port", self.address, "--trace", os.path.join(directory, "trace.txt")]
        if self.check:
            options.append("--check")
        if self.report:
            options += ["--report", os.path.join(directory, "report.json")]
        if self.junit:
            options += ["--junit", os.path.join(directory, "junit.xml")]
        if self.pictures:
            options += ["--pictures", self.pictures]
        if self.lcd_png:
            options += ["--lcd-png", os.path.join(directory, "pictures")]
        return options

    def _demo_options(self):
        options = ["--auto" if self.auto is None else f"--auto={self.auto:g}"]
        if self.cts is not None:
            options += ["--cts", self.cts]
        if self.range is not None:
            options += ["--range", self.range]
        if self.scroll_seconds is not None:
            options += ["--scroll-seconds", f"{self.scroll_seconds:g}"]
        if self.switch_seconds is not None:
            options += ["--switch-seconds", f"{self.switch_seconds:g}"]
        if self.repeat is not None:
            options += ["--repeat", str(self.repeat)]
        if self.keep_going:
            options.append("--keep-going")
        return options

    def _directory(self, name):
        os.makedirs(self.results, exist_ok=True)
        directory = os.path.join(self.results, _run_name(name))
        if os.path.islink(directory):
            raise KestaError(f"{directory} is a symbolic link; a run's directory is its own", None)
        # A run of the same name starts clean: no file of an earlier run passes for its own.
        if os.path.isdir(directory):
            shutil.rmtree(directory)
        os.mkdir(directory)
        return directory

    @Driver.check_active
    @step(args=["name"])
    def run_demo(self, name=None, args=()):
        """Runs the whole demonstration unattended; returns its KestaResult or raises."""
        directory = self._directory(name)
        return self._run(self._common_options(directory) + self._demo_options() + list(args),
                         directory)

    @Driver.check_active
    @step(args=["script", "name"])
    def run_script(self, script, name=None, args=()):
        """Runs the commands of the file `script`; returns its KestaResult or raises."""
        script = os.path.abspath(script)
        directory = self._directory(name)
        return self._run(self._common_options(directory) + ["--script", script] + list(args),
                         directory)

    def _run(self, options, directory):
        command = [self.tool] + options + [str(a) for a in self.args]
        self.logger.info("running %s", " ".join(command))
        with open(os.path.join(directory, "screens.txt"), "wb") as out, \
                open(os.path.join(directory, "summary.txt"), "wb") as err:
            # The run's own directory is its working directory, so that nothing it writes
            # lands beside the test.
            process = subprocess.Popen(command, cwd=directory, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, preexec_fn=_end_with_parent)
            status, timed_out = self._wait(process)
        result = KestaResult(status=status, command=command, directory=directory,
                             summary=_tail(os.path.join(directory, "summary.txt"),
                                           SUMMARY_TAIL_BYTES),
                             timed_out=timed_out)
        self.logger.info("kesta: %s (status %d) in %s", result.verdict, status, directory)
        if timed_out:
            raise KestaError(f"kesta did not end within {self.timeout:g} s and was broken off "
                             f"({result.verdict}); its files are in {directory}", result)
        if status == EXIT_CHECK_FAILED:
            raise KestaCheckFailed(f"kesta: the check failed (status {status}); its files are "
                                   f"in {directory}\n{_last_lines(result.summary)}", result)
        if status != EXIT_OK:
            raise KestaError(f"kesta: {result.verdict} (status {status}); its files are in "
                             f"{directory}\n{_last_lines(result.summary)}", result)
        return result

    def _wait(self, process):
        """kesta's status, and whether it had to be broken off for taking too long."""
        try:
            try:
                return process.wait(timeout=self.timeout), False
            except subprocess.TimeoutExpired:
                # Ctrl+C: kesta closes the port and writes its report before it ends.
                process.send_signal(signal.SIGINT)
                return self._reap(process), True
        except KeyboardInterrupt:
            # At a terminal kesta has had the same Ctrl+C; from elsewhere it has not.
            process.send_signal(signal.SIGINT)
            self._reap(process)
            raise
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    @staticmethod
    def _reap(process):
        try:
            return process.wait(timeout=STOP_GRACE_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            return process.wait()


def _last_lines(text, count=4):
    """The end of what kesta said on standard error: its reasons, then its summary."""
    lines = [line for line in text.splitlines() if line.strip()]
    return "\n".join(lines[-count:]) if lines else "nothing on standard error"
