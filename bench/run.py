#!/usr/bin/env python3
"""The relay and the page side by side with nginx, on loopback only.

Starts a fast stand-in unit and a reference reverse proxy (two nginx processes, one worker
each), this program (release build) with a stub browser opener, drives each with wrk at a few
concurrency levels, A and B alternating, and prints medians of several rounds. Then measures
500 slow calls at once. With --baseline, another build of the program (an earlier commit's) is
driven in the same rounds, alternating with this one, so both meet the same load. The machine's
load average is printed at the start and the end: figures taken on a busy machine are only
indicative, and --quiet-check refuses to start on one.
"""
import argparse
import asyncio
import os
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"
INSTALLER = BUILD / "cmd" / "installer" / "installer"
FAKE_UNIT = BUILD / "tests" / "fake_unit" / "fake_unit"
PAGE = BUILD / "cmd" / "installer" / "page.html"  # the assembled page, exactly as embedded
HERE = Path(__file__).resolve().parent
# Above this 1-minute load average the machine is busy enough to move the figures.
QUIET_LOAD = 0.1


def load_average():
    return tuple(float(x) for x in Path("/proc/loadavg").read_text().split()[:3])


def report_load(when):
    one, five, fifteen = load_average()
    print(f"load average at {when}: {one:.2f} {five:.2f} {fifteen:.2f} (1, 5, 15 min)")
    return one


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def worker_of(process):
    """The one worker process of an nginx master."""
    children = Path(f"/proc/{process.pid}/task/{process.pid}/children").read_text().split()
    return int(children[0])


def rss_kib(pid, field="VmRSS"):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def start_nginx(template, prefix, values):
    prefix.mkdir(mode=0o755)  # nginx started as root serves files as an unprivileged user
    config = (HERE / template).read_text()
    for key, value in dict(values, PREFIX=prefix).items():
        config = config.replace(f"@{key}@", str(value))
    (prefix / "nginx.conf").write_text(config)
    process = subprocess.Popen(["nginx", "-p", str(prefix), "-c", str(prefix / "nginx.conf"),
                                "-e", str(prefix / "error.log")])
    wait_for_port(values["PORT"])
    return process


def stop_nginx(process):
    process.send_signal(signal.SIGQUIT)
    process.wait(5)


def wait_for_port(port, limit=10.0):
    until = time.monotonic() + limit
    while time.monotonic() < until:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.005)
    raise RuntimeError(f"nothing listens on {port}")


def stub_opener_dir():
    folder = Path(tempfile.mkdtemp(prefix="torvik-bench-opener-"))
    (folder / "xdg-open").write_text("#!/bin/sh\nexit 0\n")
    (folder / "xdg-open").chmod(0o755)
    return folder


def start_program(stubs, binary=None):
    env = dict(os.environ, PATH=f"{stubs}:{os.environ['PATH']}")
    process = subprocess.Popen([str(binary or INSTALLER)], stdout=subprocess.PIPE, env=env, text=True)
    banner = ""
    while "Press Ctrl+C" not in banner:
        banner += process.stdout.readline()
    port = int(re.search(r"localhost:(\d+)", banner).group(1))
    return process, port


def stop(process):
    process.send_signal(signal.SIGINT)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()


UNITS = {"us": 0.001, "ms": 1.0, "s": 1000.0}


def run_wrk(url, connections, seconds, body=None, pid=None):
    command = ["wrk", f"-t{min(connections, 2)}", f"-c{connections}", f"-d{seconds}s", "--latency", url]
    env = dict(os.environ)
    if body is not None:
        command[1:1] = ["-s", str(HERE / "post.lua")]
        env["WRK_BODY"] = body
    cpu_before = cpu_seconds(pid) if pid else 0.0
    out = subprocess.run(command, capture_output=True, text=True, env=env, check=True).stdout
    # CPU time per request of the process that serves it: what a busy machine moves least.
    cpu_us = 0.0
    if pid:
        requests = int(re.search(r"(\d+) requests in", out).group(1))
        cpu_us = (cpu_seconds(pid) - cpu_before) * 1e6 / max(requests, 1)
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    latency = {}
    for pct in ("50", "99"):
        value, unit = re.search(rf"\s{pct}%\s+([\d.]+)(us|ms|s)", out).groups()
        latency[pct] = float(value) * UNITS[unit]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if errors:
        raise RuntimeError(f"{url}: {errors.group(1)} failed answers\n{out}")
    return rps, latency["50"], latency["99"], cpu_us


def startup_ms(stubs, rounds=5):
    """From starting the program to its first answered request, at the port its banner names."""
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        process, port = start_program(stubs)
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            if not s.recv(12).startswith(b"HTTP/1.1 200"):
                raise RuntimeError("the first request was not answered")
        times.append((time.perf_counter() - start) * 1000)
        stop(process)
    return statistics.median(times)


async def one_call(port, body):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(f"POST /api/rpc HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
                 f"Connection: close\r\nContent-Length: {len(body)}\r\n\r\n{body}".encode())
    await writer.drain()
    answer = await reader.read()
    writer.close()
    return answer.startswith(b"HTTP/1.1 200")


async def page_probe(port, stop_at, latencies):
    while time.monotonic() < stop_at:
        start = time.perf_counter()
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        await reader.read()
        writer.close()
        latencies.append((time.perf_counter() - start) * 1000)
        await asyncio.sleep(0.05)


async def slow_calls(port, unit_port, pid, count):
    body = f'{{"ip":"127.0.0.1:{unit_port}","method":"Shelly.GetDeviceInfo"}}'
    latencies, rss = [], []

    async def sample_rss(stop_at):
        while time.monotonic() < stop_at:
            rss.append(rss_kib(pid))
            await asyncio.sleep(0.1)

    start = time.monotonic()
    probe = asyncio.ensure_future(page_probe(port, start + 2.5, latencies))
    sampler = asyncio.ensure_future(sample_rss(start + 2.5))
    results = await asyncio.gather(*(one_call(port, body) for _ in range(count)))
    took = time.monotonic() - start
    await probe
    await sampler
    return sum(results), took, statistics.median(latencies), max(latencies), max(rss)


def median_of(samples):
    return tuple(statistics.median(column) for column in zip(*samples))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--connections", default="1,8,64")
    parser.add_argument("--baseline", type=Path,
                        help="another build of the program, driven in the same rounds as this one")
    parser.add_argument("--quiet-check", action="store_true",
                        help=f"refuse to measure when the 1-minute load average is above {QUIET_LOAD}")
    parser.add_argument("--wrk-only", action="store_true",
                        help="only the wrk rounds and memory: no start time, sizes or slow calls")
    args = parser.parse_args()
    start_load = report_load("start")
    if start_load > QUIET_LOAD:
        if args.quiet_check:
            raise SystemExit(f"the machine is not quiet (load {start_load:.2f} > {QUIET_LOAD}): "
                             "not measuring")
        print(f"WARNING: load {start_load:.2f} > {QUIET_LOAD}: the figures are indicative only")
    resource.setrlimit(resource.RLIMIT_NOFILE, (4096, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

    prefix = Path(tempfile.mkdtemp(prefix="torvik-bench-nginx-"))
    stubs = stub_opener_dir()
    unit_port, proxy_port = free_port(), free_port()
    prefix.chmod(0o755)
    (prefix / "www").mkdir(mode=0o755)
    shutil.copy(PAGE, prefix / "www" / "page.html")
    unit = start_nginx("nginx-unit.conf.in", prefix / "unit", {"PORT": unit_port})
    nginx = program = base = None
    try:  # whatever started is stopped, even when a later start fails
        nginx = start_nginx("nginx-reference.conf.in", prefix / "reference",
                            {"PORT": proxy_port, "UNIT_PORT": unit_port})
        program, port = start_program(stubs)
        if args.baseline:
            base, base_port = start_program(stubs, args.baseline)
        idle_rss = rss_kib(program.pid)
        base_idle_rss = rss_kib(base.pid) if base else 0
        relay_body = f'{{"ip":"127.0.0.1:{unit_port}","method":"Shelly.GetDeviceInfo","params":{{}}}}'
        frame = '{"id":1,"method":"Shelly.GetDeviceInfo","params":{}}'
        unit_pid, nginx_pid = worker_of(unit), worker_of(nginx)
        targets = {
            "direct to unit": (f"http://127.0.0.1:{unit_port}/rpc", frame, unit_pid),
            "nginx relay": (f"http://127.0.0.1:{proxy_port}/api/rpc", relay_body, nginx_pid),
            "our relay": (f"http://127.0.0.1:{port}/api/rpc", relay_body, program.pid),
            "base relay": (f"http://127.0.0.1:{base_port}/api/rpc", relay_body, base.pid) if base else None,
            "nginx page": (f"http://127.0.0.1:{proxy_port}/page.html", None, nginx_pid),
            "our page": (f"http://127.0.0.1:{port}/", None, program.pid),
            "base page": (f"http://127.0.0.1:{base_port}/", None, base.pid) if base else None,
        }
        targets = {name: target for name, target in targets.items() if target}
        results = {}
        for connections in [int(c) for c in args.connections.split(",")]:
            samples = {name: [] for name in targets}
            for _ in range(args.rounds):  # A and B alternate within every round
                for name, (url, body, pid) in targets.items():
                    samples[name].append(run_wrk(url, connections, args.seconds, body, pid))
            results[connections] = {name: median_of(s) for name, s in samples.items()}
        loaded_rss = rss_kib(program.pid)
        peak_rss = rss_kib(program.pid, "VmHWM")
        if base:
            base_rss = (rss_kib(base.pid), rss_kib(base.pid, "VmHWM"))
    finally:
        if program:
            stop(program)
        if base:
            stop(base)
        if nginx:
            stop_nginx(nginx)
        stop_nginx(unit)

    print(f"\nMedians of {args.rounds} rounds of {args.seconds} s each (wrk, loopback).\n")
    print("CPU us/req: user and system time of the serving process (the proxy's, for nginx relay;")
    print("the unit's for direct) per request; it moves least when the machine is busy.\n")
    print(f"{'conns':>5}  {'target':<15} {'req/s':>10} {'p50 ms':>8} {'p99 ms':>8} {'CPU us/req':>10}")
    for connections, row in results.items():
        for name, (rps, p50, p99, cpu_us) in row.items():
            print(f"{connections:>5}  {name:<15} {rps:>10.0f} {p50:>8.3f} {p99:>8.3f} {cpu_us:>10.1f}")
        relay_ratio = row["our relay"][0] / row["nginx relay"][0]
        page_ratio = row["our page"][0] / row["nginx page"][0]
        ours_added = row["our relay"][1] - row["direct to unit"][1]
        nginx_added = row["nginx relay"][1] - row["direct to unit"][1]
        print(f"{connections:>5}  ratios ours/nginx: relay {relay_ratio:.2f}, page {page_ratio:.2f}; "
              f"added p50 over direct: ours {ours_added:.3f} ms, nginx {nginx_added:.3f} ms")
        if base:
            print(f"{connections:>5}  ratios base/nginx: relay "
                  f"{row['base relay'][0] / row['nginx relay'][0]:.2f}, page "
                  f"{row['base page'][0] / row['nginx page'][0]:.2f}; ours/base: relay "
                  f"{row['our relay'][0] / row['base relay'][0]:.2f}, page "
                  f"{row['our page'][0] / row['base page'][0]:.2f}")
        print()

    print(f"RSS: idle {idle_rss / 1024:.1f} MiB, after the load {loaded_rss / 1024:.1f} MiB "
          f"(peak {peak_rss / 1024:.1f} MiB)")
    if base:
        print(f"RSS of the baseline: idle {base_idle_rss / 1024:.1f} MiB, after the load "
              f"{base_rss[0] / 1024:.1f} MiB (peak {base_rss[1] / 1024:.1f} MiB)")
    report_load("the end of the wrk rounds")
    if args.wrk_only:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(stubs, ignore_errors=True)
        return
    print(f"start to first answered request: {startup_ms(stubs):.1f} ms (median of 5)")
    stripped = BUILD / "installer.stripped"
    subprocess.run(["strip", "-o", str(stripped), str(INSTALLER)], check=True)
    print(f"binary: {INSTALLER.stat().st_size / 1048576:.2f} MiB, stripped {stripped.stat().st_size / 1048576:.2f} MiB")
    windows = ROOT / "build" / "windows" / "cmd" / "installer" / "installer.exe"
    if windows.exists():
        print(f"Windows installer.exe (stripped): {windows.stat().st_size / 1048576:.2f} MiB")

    slow_unit = subprocess.Popen([str(FAKE_UNIT), '{"delay_ms":2000}'], stdout=subprocess.PIPE, text=True)
    slow_port = int(slow_unit.stdout.readline().split()[1])
    program, port = start_program(stubs)
    try:
        ok, took, page_p50, page_max, rss_peak = asyncio.run(slow_calls(port, slow_port, program.pid, 500))
    finally:
        stop(program)
        slow_unit.kill()
    print(f"500 relay calls to a unit answering after 2 s: {ok}/500 succeeded in {took:.2f} s; "
          f"page meanwhile p50 {page_p50:.1f} ms, max {page_max:.1f} ms; RSS peak {rss_peak / 1024:.1f} MiB")
    shutil.rmtree(prefix, ignore_errors=True)
    shutil.rmtree(stubs, ignore_errors=True)
    report_load("the end")


if __name__ == "__main__":
    main()
