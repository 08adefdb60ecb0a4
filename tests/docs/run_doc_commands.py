#!/usr/bin/python3
"""Runs the commands the README and the docs show, as a user would type them.

    run_doc_commands.py --source SRC --build BUILD --modehost PATH --plugin PATH

What each kind of block means to this check (```sh, ```console, the norun and
file markers), the directory the commands run in and the network namespace
around them are described in tests/README.md, "The docs' commands".
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
from pathlib import Path

SKIP_MARK = "docs check skipped:"
NAMESPACE_ENV = "PLASMA_DOCS_NETNS"
LONG_RUNNING = {"serve", "play", "send"}
LONG_RUN_SECONDS = 1.0     # how long a command that runs until stopped is left running
STOP_SECONDS = 10.0        # how long it may take to stop after SIGINT
COMMAND_SECONDS = 120.0    # any other command must finish within this
FENCE = re.compile(r"^ {0,3}(```+)\s*([\w+-]*)\s*$")
MARKER = re.compile(r"^<!--\s*(norun|file):\s*(.*?)\s*-->$")
LINK = re.compile(r"\]\(([^)\s#]+)(#[^)]*)?\)")


class Block:
    def __init__(self, doc, line, lang, lines, marker):
        self.doc, self.line, self.lang, self.lines = doc, line, lang, lines
        self.marker = marker  # (kind, value) or None


def parse_blocks(doc, text):
    """The fenced blocks of one Markdown file, with the marker line before each."""
    blocks, errors = [], []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, lang, start = m.group(1), m.group(2), i
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != fence:
            body.append(lines[i])
            i += 1
        if i == len(lines):
            errors.append(f"{doc}:{start + 1}: the block is never closed")
        marker = None
        before = start - 1
        while before >= 0 and not lines[before].strip():
            before -= 1
        if before >= 0:
            mm = MARKER.match(lines[before].strip())
            if mm:
                marker = (mm.group(1), mm.group(2))
                if not marker[1]:
                    errors.append(f"{doc}:{before + 1}: a {marker[0]} marker needs a "
                                  + ("reason" if marker[0] == "norun" else "file name"))
        if lang in ("bash", "shell", "shell-session", "zsh"):
            errors.append(f"{doc}:{start + 1}: use ```sh for commands or ```console for a "
                          f"session with output, not ```{lang}")
        blocks.append(Block(doc, start + 1, lang, body, marker))
        i += 1
    return blocks, errors


def logical_lines(lines, first_line):
    """(line number, text) of each command, with backslash continuations joined."""
    out, pending, at = [], "", None
    for n, line in enumerate(lines, first_line):
        if at is None:
            at = n
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        out.append((at, pending + line))
        pending, at = "", None
    if pending:
        out.append((at, pending))
    return out


class Command:
    def __init__(self, doc, line, text, expected=None):
        self.doc, self.line, self.text = doc, line, text
        self.expected = expected or []
        words = shlex.split(text, comments=True)
        self.env = {}
        while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
            name, value = words.pop(0).split("=", 1)
            self.env[name] = value
        self.words = words

    def where(self):
        return f"{self.doc}:{self.line}"

    def is_make(self):
        return bool(self.words) and self.words[0] == "make"

    def runs_until_stopped(self):
        w = self.words
        return (len(w) > 1 and os.path.basename(w[0]) == "modehost" and w[1] in LONG_RUNNING
                and not any(a == "--seconds" or a.startswith("--seconds=") for a in w))

    def addresses(self, option):
        """HOST:PORT values of one option (--opc, --listen) of this command."""
        found = []
        for i, w in enumerate(self.words):
            value = None
            if w == option and i + 1 < len(self.words):
                value = self.words[i + 1]
            elif w.startswith(option + "="):
                value = w.split("=", 1)[1]
            if value:
                host, _, rest = value.partition(":")
                port = rest.split("/", 1)[0] or ("7890" if option == "--opc" else "8080")
                if port.isdigit():
                    found.append((host, int(port)))
        return found


def new_command(doc, line, text):
    try:
        return Command(doc, line, text)
    except ValueError as e:  # shlex: an unclosed quote
        raise ValueError(f"{doc}:{line}: {e}: {text.strip()}")


def commands_of(block):
    if block.lang == "sh":
        commands = []
        for n, text in logical_lines(block.lines, block.line + 1):
            if text.strip() and not text.strip().startswith("#"):
                if text.lstrip().startswith("$ "):
                    raise ValueError(f"{block.doc}:{n}: a ```sh block holds commands only; "
                                     "show a session with output in a ```console block")
                commands.append(new_command(block.doc, n, text))
        return commands
    commands = []
    for n, text in enumerate(block.lines, block.line + 1):
        if text.startswith("$ "):
            commands.append(new_command(block.doc, n, text[2:]))
        elif commands:
            commands[-1].expected.append(text)
        elif text.strip():
            raise ValueError(f"{block.doc}:{n}: output before the first \"$ \" command")
    return commands


def output_mismatch(expected, actual):
    """None when every expected line matches a later actual line, in order."""
    patterns = []
    for line in expected:
        line = line.rstrip()
        if not line or line.strip() == "...":
            continue
        parts = [re.escape(p) for p in line.split("...")]
        patterns.append((line, re.compile("^" + ".*".join(parts) + "$")))
    lines = [l.rstrip() for l in actual.replace("\r", "").split("\n")]
    at = 0
    for shown, pattern in patterns:
        while at < len(lines) and not pattern.match(lines[at]):
            at += 1
        if at == len(lines):
            return f"the output has no line (in this order) like:\n    {shown}"
        at += 1
    return None


class Sink:
    """A controller that takes every frame a command sends it and reads nothing into it."""

    def __init__(self, host, port):
        self.server = socket.create_server((host, port), reuse_port=False)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            conn, _ = self.server.accept()
            threading.Thread(target=self._drain, args=(conn,), daemon=True).start()

    @staticmethod
    def _drain(conn):
        with conn:
            while conn.recv(1 << 16):
                pass


def prepare_network(commands):
    """The namespace's loopback, the addresses the commands name, a sink per controller.

    Returns what could not be set up, one line each."""
    faults = []
    try:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        return [f"cannot bring up the namespace's loopback: {e}"]
    added = {"127.0.0.1"}
    sinks = set()
    for c in commands:
        for option in ("--opc", "--listen"):
            for host, port in c.addresses(option):
                try:
                    if re.fullmatch(r"\d+\.\d+\.\d+\.\d+", host) and host not in added:
                        subprocess.run(["ip", "addr", "add", host + "/32", "dev", "lo"], check=True)
                        added.add(host)
                    if option == "--opc" and (host, port) not in sinks:
                        Sink(host, port)
                        sinks.add((host, port))
                except (OSError, OverflowError, subprocess.CalledProcessError) as e:
                    faults.append(f"{c.where()}: cannot stand in for {option} {host}:{port}: {e}")
    return faults


def make_clone(args, doc_blocks):
    """A directory laid out as a fresh clone after `make build`."""
    root = Path(tempfile.mkdtemp(prefix="docs-check-"))
    for entry in Path(args.source).iterdir():
        if entry.name not in ("build", "docs", ".git"):
            (root / entry.name).symlink_to(entry)
    (root / "docs").mkdir()
    (root / "build").mkdir()
    (root / "build" / "modehost").symlink_to(args.modehost)
    (root / "build" / "plasma.so").symlink_to(args.plugin)
    (root / "build" / "release").symlink_to(args.build)
    for b in doc_blocks:
        if b.marker and b.marker[0] == "file":
            path = root / b.marker[1]
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("\n".join(b.lines) + "\n")
    return root


def run_to_end(cmd, cwd, env):
    if cmd.is_make():
        argv = ["make", "-n", "-C", str(env["PLASMA_SOURCE"])] + cmd.words[1:]
    else:
        argv = ["bash", "-c", cmd.text]
    try:
        p = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=COMMAND_SECONDS, start_new_session=True)
    except subprocess.TimeoutExpired as e:
        return f"did not finish within {COMMAND_SECONDS:.0f} s", (e.output or b"").decode(errors="replace")
    out = p.stdout.decode(errors="replace")
    if p.returncode != 0:
        return f"exit status {p.returncode}", out
    mismatch = output_mismatch(cmd.expected, out)
    return mismatch, out


def run_until_stopped(cmd, cwd, env):
    """Runs on a terminal of 100 x 30 cells, then stops it as Ctrl-C does."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    p = subprocess.Popen(["bash", "-c", "exec " + cmd.text], cwd=cwd, env=env,
                         stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    output = bytearray()

    def drain(until):
        while time.monotonic() < until:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(master, 1 << 16)
                except OSError:
                    return
                if not chunk:
                    return
                output.extend(chunk)
            elif p.poll() is not None:
                return

    try:
        drain(time.monotonic() + LONG_RUN_SECONDS)
        if p.poll() is not None:
            return f"stopped by itself (exit status {p.returncode}) instead of running until stopped", output
        os.killpg(p.pid, signal.SIGINT)
        deadline = time.monotonic() + STOP_SECONDS
        while p.poll() is None and time.monotonic() < deadline:
            drain(min(deadline, time.monotonic() + 0.2))
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            return f"did not stop within {STOP_SECONDS:.0f} s of SIGINT", output
        drain(time.monotonic() + 0.2)
        if p.returncode != 0:
            return f"exit status {p.returncode} after SIGINT", output
        return None, output
    finally:
        os.close(master)


def docs_of(source):
    docs = [source / "README.md", source / "CHANGELOG.md", source / "tests" / "README.md"]
    docs += sorted((source / "docs").glob("*.md"))
    return [d for d in docs if d.exists()]


def unlinked_docs(source, docs):
    """The docs the README's index does not link to."""
    readme = (source / "README.md").read_text()
    linked = {os.path.normpath(m.group(1)) for m in LINK.finditer(readme)}
    return [d for d in docs
            if d != source / "README.md" and str(d.relative_to(source)) not in linked]


def check(args):
    source = Path(args.source).resolve()
    docs = docs_of(source)
    failures, skipped, per_doc = [], [], []
    for d in docs:
        rel = str(d.relative_to(source))
        blocks, errors = parse_blocks(rel, d.read_text())
        failures += errors
        commands = []
        for b in blocks:
            if b.marker and b.marker[0] == "norun":
                skipped.append(f"{rel}:{b.line}: {b.marker[1]}")
            elif b.lang in ("sh", "console"):
                try:
                    commands += commands_of(b)
                except ValueError as e:
                    failures.append(str(e))
        per_doc.append((rel, blocks, commands))
    failures += [f"README.md does not link to {d.relative_to(source)}"
                 for d in unlinked_docs(source, docs)]

    failures += prepare_network([c for _, _, cs in per_doc for c in cs])
    env = dict(os.environ, PLASMA_SOURCE=str(source), TERM="xterm-256color")
    env.pop(NAMESPACE_ENV, None)
    ran = 0
    for rel, blocks, commands in per_doc:
        if not commands:
            continue
        clone = make_clone(args, blocks)
        try:
            for c in commands:
                started = time.monotonic()
                run = run_until_stopped if c.runs_until_stopped() else run_to_end
                fault, output = run(c, clone, dict(env, PWD=str(clone), **c.env))
                ran += 1
                took = time.monotonic() - started
                print(f"{'FAIL' if fault else 'ok  '} {c.where()} ({took:.1f} s): {c.text.strip()}")
                if fault:
                    if isinstance(output, (bytes, bytearray)):
                        output = output.decode(errors="replace")
                    tail = "\n".join(output.replace("\r", "").splitlines()[-15:])
                    failures.append(f"{c.where()}: {c.text.strip()}\n  {fault}\n  output:\n{tail}")
        finally:
            shutil.rmtree(clone, ignore_errors=True)
    for s in skipped:
        print(f"not run: {s}")
    print(f"{ran} commands run from {len(docs)} documents, {len(skipped)} blocks not run")
    for f in failures:
        print(f"\n{f}", file=sys.stderr)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--build", required=True, help="the build tree under test")
    parser.add_argument("--modehost", required=True)
    parser.add_argument("--plugin", required=True, help="plasma.so of that build")
    args = parser.parse_args()
    if os.environ.get(NAMESPACE_ENV) != "1":
        probe = subprocess.run(["unshare", "--net", "--map-root-user", "true"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if probe.returncode != 0:
            print(f"{SKIP_MARK} cannot make a network namespace "
                  f"({probe.stderr.decode(errors='replace').strip()})")
            return 0
        os.environ[NAMESPACE_ENV] = "1"
        return subprocess.run(["unshare", "--net", "--map-root-user", sys.executable,
                               os.path.abspath(__file__)] + sys.argv[1:]).returncode
    return check(args)


if __name__ == "__main__":
    sys.exit(main())
