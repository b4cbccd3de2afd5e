#!/usr/bin/env python3
"""kitforge serve under load and attack, side by side with nginx (+ PHP-FPM for the batch).

Usage: serve_bench.py KITFORGE_EXE [--quick] [--only ROW]

Every row runs against both servers serving the same release folder on 127.0.0.1:
  half-heads   1,000 sockets that send half a request head and reconnect when dropped;
               share of normal GETs / small batches answered within 1 s
  downloads    900 concurrent downloads, server started with a soft limit of 1,024
               descriptors (then with a hard one too): whole answers, refused before the
               head, cut answers (a head, then less than it promised)
  batches      40 batch POSTs of 99,999 missing names at once: server memory idle,
               peak and after
  non-readers  1,000 clients that ask for a 40 MB file and never read: server memory,
               threads, kernel TCP memory
  keep-alive   150 pipelined requests on one connection, the last asking to close
  slow reader  4 KB/s for a 1 MB file (served whole?); a client that reads nothing
               (dropped after how long?)
  throughput   small-file GETs per second (ab, keep-alive, 16 clients) and a
               2,000-file batch
  budget       one address takes the batch memory: 15 POSTs of 99,999 missing names
               read slowly (98.5 KiB/s in all) and slowly read batches sized to fill what
               is left, each again when it ends, while players at another address fetch
               5-file batches; share of the players' batches answered 200
Prints measurements and ratios; no pass/fail. Installs nginx, php-fpm and ab with apt
when missing. Both servers and everything they started are stopped at the end.

Players connect from 127.0.0.1; attackers and crowds from other loopback addresses
(127.0.1.x and up, 40 connections each), as they would from other machines: the server
bounds what one address may hold.
"""
import hashlib
import os
import random
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import bz2
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
ENDPOINT = os.path.join(SOURCE, "server", "download.php")


def need(packages):
    missing = [p for p in packages if subprocess.call(["dpkg-query", "-W", "-f=${Status}", p],
                                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0]
    if missing:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        sudo = [] if os.getuid() == 0 else ["sudo"]
        subprocess.check_call(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, env=env)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_listening(port, seconds=10):
    until = time.time() + seconds
    while time.time() < until:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


def client_socket(i):
    """A socket bound to the loopback address of crowd member `i` (40 to an address)."""
    s = socket.socket()
    n = i // 40
    s.bind(("127.0.%d.%d" % (1 + n // 250, 1 + n % 250), 0))
    return s


def batch_body(names):
    return b"files=" + urllib.parse.quote_from_bytes(bz2.compress("*".join(names).encode())).encode()


def proc_status(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    out = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                out += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return out


def tcp_mem_kib():
    with open("/proc/net/sockstat") as f:
        for line in f:
            if line.startswith("TCP:"):
                parts = line.split()
                return int(parts[parts.index("mem") + 1]) * 4
    return 0


class Server:
    """One server on a free port: `kitforge serve`, or nginx with PHP-FPM behind download.php."""

    def __init__(self, kind, exe, release, work, nofile=None):
        self.kind, self.exe, self.release = kind, exe, release
        self.work = tempfile.mkdtemp(prefix=kind + "-", dir=work)
        self.port = free_port()
        self.procs = []
        limit = None
        if nofile:
            def limit():
                resource.setrlimit(resource.RLIMIT_NOFILE, nofile)
        if kind == "kitforge":
            self.procs.append(subprocess.Popen([exe, "serve", release, "--port", str(self.port)],
                                               stdout=subprocess.DEVNULL, preexec_fn=limit))
        else:
            self.start_nginx(limit, nofile is None)
        wait_listening(self.port)
        self.url = "http://127.0.0.1:%d/" % self.port

    def start_nginx(self, limit, raise_limit):
        w = self.work
        wrapper = os.path.join(w, "download.php")
        with open(wrapper, "w") as f:
            f.write("<?php\ndefine('KITFORGE_RELEASE_ROOT', %r);\nrequire %r;\n" % (self.release, ENDPOINT))
        sock = os.path.join(w, "php-fpm.sock")
        with open(os.path.join(w, "php-fpm.conf"), "w") as f:
            f.write("[global]\npid = %s/php-fpm.pid\nerror_log = %s/php-fpm.log\ndaemonize = no\n"
                    "[bench]\nuser = root\nlisten = %s\npm = static\npm.max_children = %d\n"
                    "php_admin_value[memory_limit] = 256M\nphp_admin_value[post_max_size] = 8M\n"
                    "php_admin_value[output_buffering] = 0\n" % (w, w, sock, 2 * os.cpu_count()))
        self.procs.append(subprocess.Popen(["php-fpm8.2", "-R", "-F", "-y", os.path.join(w, "php-fpm.conf")],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=limit))
        temps = "".join("%s_temp_path %s/%s;\n" % (t, w, t) for t in
                        ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(os.path.join(w, "nginx.conf"), "w") as f:
            f.write("daemon off;\nuser root;\nworker_processes auto;\npid %s/nginx.pid;\n"
                    "error_log %s/error.log;\n%s"
                    "events { worker_connections 4096; }\n"
                    "http {\n access_log off;\n sendfile on;\n tcp_nopush on;\n"
                    " default_type application/octet-stream;\n client_max_body_size 8m;\n%s"
                    " server {\n  listen 127.0.0.1:%d;\n  root %s;\n"
                    "  location = /download.php {\n   fastcgi_pass unix:%s;\n"
                    "   fastcgi_param SCRIPT_FILENAME %s;\n   fastcgi_param REQUEST_METHOD $request_method;\n"
                    "   fastcgi_param CONTENT_TYPE $content_type;\n   fastcgi_param CONTENT_LENGTH $content_length;\n"
                    "   fastcgi_param REQUEST_URI $request_uri;\n  }\n }\n}\n"
                    % (w, w, "worker_rlimit_nofile 65536;\n" if raise_limit else "", temps, self.port,
                       self.release, sock, wrapper))
        self.procs.append(subprocess.Popen(["nginx", "-c", os.path.join(w, "nginx.conf")],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=limit))
        until = time.time() + 10
        while not os.path.exists(sock) and time.time() < until:
            time.sleep(0.05)

    def pids(self):
        out = []
        for p in self.procs:
            out.append(p.pid)
            out += children(p.pid)
        return out

    def rss_kib(self):
        return sum(proc_status(p, "VmRSS") for p in self.pids())

    def threads(self):
        return sum(proc_status(p, "Threads") for p in self.pids())

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM if self.kind == "kitforge" else signal.SIGQUIT)
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def curl_time(args, timeout=3.0):
    """Seconds the request took and its status, or (None, 0) when it failed."""
    try:
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-m", str(timeout), "-w", "%{http_code} %{time_total}"]
                             + args, capture_output=True, text=True, timeout=timeout + 2).stdout.split()
        status, took = int(out[0]), float(out[1])
        return (took if status == 200 else None), status
    except Exception:
        return None, 0


# ---------------------------------------------------------------- rows

def row_half_heads(server, body_file, seconds):
    stop = threading.Event()
    counts = {"reconnects": 0}

    def attack():
        socks = {}
        opened = [0]

        def open_one():
            try:
                s = client_socket(opened[0] % 1000)
                opened[0] += 1
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", server.port))
                socks[s.fileno()] = (s, False)
            except OSError:
                pass

        for _ in range(1000):
            open_one()
        poller = select.poll()
        for fd in socks:
            poller.register(fd, select.POLLOUT | select.POLLIN)
        while not stop.is_set():
            for fd, ev in poller.poll(100):
                s, sent = socks.get(fd, (None, None))
                if s is None:
                    continue
                if ev & (select.POLLIN | select.POLLHUP | select.POLLERR):  # dropped or answered: again
                    poller.unregister(fd)
                    del socks[fd]
                    s.close()
                    counts["reconnects"] += 1
                    before = set(socks)
                    open_one()
                    for nfd in set(socks) - before:
                        poller.register(nfd, select.POLLOUT | select.POLLIN)
                elif ev & select.POLLOUT and not sent:
                    try:
                        s.send(b"GET /files.xml HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
                    except OSError:
                        pass
                    socks[fd] = (s, True)
                    poller.modify(fd, select.POLLIN)
        for s, _ in socks.values():
            s.close()

    t = threading.Thread(target=attack)
    t.start()
    time.sleep(2)
    gets, posts = [], []
    until = time.time() + seconds
    while time.time() < until:
        gets.append(curl_time([server.url + "small/f0.bin.bz2"])[0])
        posts.append(curl_time(["--data-binary", "@" + body_file, server.url + "download.php"])[0])
        time.sleep(0.3)
    stop.set()
    t.join()
    share = lambda xs: 100.0 * sum(1 for x in xs if x is not None and x < 1.0) / max(1, len(xs))
    worst = lambda xs: max((x if x is not None else 99) for x in xs)
    return "GET %5.1f %% within 1 s (%d tries, worst %.2f s); batch %5.1f %% (worst %.2f s); %d reconnects" % (
        share(gets), len(gets), worst(gets), share(posts), worst(posts), counts["reconnects"])


def row_downloads(server, size, clients=900):
    socks = []
    for i in range(clients):
        s = client_socket(i)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)  # answers cannot finish unread
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", server.port))
        socks.append(s)
    time.sleep(1)
    state = {}
    poller = select.poll()
    for s in socks:
        try:
            s.send(b"GET /big/1m.bin.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        except OSError:
            pass
        state[s.fileno()] = [s, b"", False]
        poller.register(s.fileno(), select.POLLIN)
    open_ = len(state)
    until = time.time() + 120
    while open_ and time.time() < until:
        for fd, ev in poller.poll(500):
            st = state[fd]
            try:
                data = st[0].recv(1 << 20)
            except OSError:
                data = b""
            if data:
                st[1] += data if len(st[1]) < 4096 else b""
                st.append(len(data))
                continue
            poller.unregister(fd)
            st[2] = True
            open_ -= 1
    whole = refused = cut = unavailable = 0
    for s, head, _, *pieces in state.values():
        got = sum(pieces)
        s.close()
        end = head.find(b"\r\n\r\n")
        if end < 0:
            refused += 1
            continue
        status = int(head[9:12])
        if status == 503:
            unavailable += 1
            continue
        length = [l for l in head[:end].split(b"\r\n") if l.lower().startswith(b"content-length:")]
        body = got - end - 4
        if status == 200 and length and body == int(length[0].split(b":")[1]) == size:
            whole += 1
        else:
            cut += 1
    return "%d whole, %d refused before the head (closed), %d answered 503, %d CUT" % (whole, refused, unavailable,
                                                                                      cut)


def row_batches(server, body_file, small_body, count=40):
    curl_time(["--data-binary", "@" + small_body, server.url + "download.php"])  # idle means having served once
    time.sleep(0.5)
    idle = server.rss_kib()
    peak = [idle]
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            peak[0] = max(peak[0], server.rss_kib())
            time.sleep(0.05)

    t = threading.Thread(target=sample)
    t.start()
    started = time.time()
    procs = [subprocess.Popen(["curl", "-s", "-o", "/dev/null", "-m", "300", "-w", "%{http_code}", "--interface",
                               "127.0.%d.%d" % (3, 1 + i), "--data-binary", "@" + body_file,
                               server.url + "download.php"], stdout=subprocess.PIPE, text=True)
             for i in range(count)]
    statuses = [p.communicate()[0] for p in procs]
    took = time.time() - started
    stop.set()
    t.join()
    time.sleep(3)
    after = server.rss_kib()
    codes = {c: statuses.count(c) for c in sorted(set(statuses))}
    return "RSS idle %.1f MiB, peak %.1f MiB, 3 s after %.1f MiB (%+.0f %% of idle); %.1f s; answers %s" % (
        idle / 1024, peak[0] / 1024, after / 1024, 100.0 * (after - idle) / max(1, idle), took, codes)


def row_non_readers(server, clients=1000):
    before_mem = tcp_mem_kib()
    idle = server.rss_kib()
    socks = []
    for i in range(clients):
        s = client_socket(i)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", server.port))
        s.send(b"GET /big/40m.bin.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        socks.append(s)
    peak_rss = peak_threads = peak_mem = 0
    for _ in range(20):
        time.sleep(0.5)
        peak_rss = max(peak_rss, server.rss_kib())
        peak_threads = max(peak_threads, server.threads())
        peak_mem = max(peak_mem, tcp_mem_kib() - before_mem)
    for s in socks:
        s.close()
    return "RSS idle %.1f MiB, peak %.1f MiB; threads peak %d; kernel TCP memory +%.0f MiB (%.0f KiB a client)" % (
        idle / 1024, peak_rss / 1024, peak_threads, peak_mem / 1024, peak_mem / clients)


def row_keep_alive(server, count=150):
    s = socket.create_connection(("127.0.0.1", server.port))
    req = b""
    for i in range(count):
        req += b"GET /small/f%d.bin.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (
            i, b"Connection: close\r\n" if i + 1 == count else b"")
    s.sendall(req)
    s.settimeout(10)
    data = b""
    try:
        while True:
            d = s.recv(1 << 20)
            if not d:
                break
            data += d
    except OSError:
        pass
    s.close()
    answers, closes, last_close, at = 0, 0, False, 0
    while True:
        end = data.find(b"\r\n\r\n", at)
        if end < 0:
            break
        head = data[at:end].lower()
        length = int(head.split(b"content-length:")[1].split(b"\r\n")[0])
        if end + 4 + length > len(data):
            break
        answers += 1
        close = b"connection: close" in head
        closes += close
        last_close = close
        at = end + 4 + length
    return "%d of %d answered whole; %d say Connection: close%s; %d bytes left over" % (
        answers, count, closes, " (the last)" if last_close and closes == 1 else "", len(data) - at)


def slow_reader(server, result, key):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", server.port))
    s.send(b"GET /big/1m.bin.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    got = b""
    started = time.time()
    while True:  # 4 KB/s: 400 bytes every 100 ms
        try:
            s.setblocking(False)
            d = s.recv(400)
            if not d:
                break
            got += d
        except BlockingIOError:
            pass
        except OSError:
            break
        time.sleep(0.1)
        if time.time() - started > 400:
            break
    s.close()
    end = got.find(b"\r\n\r\n")
    body = len(got) - end - 4 if end >= 0 else 0
    result[key] = "%s after %.0f s (%d of %d bytes)" % ("served whole" if body == 1 << 20 else "CUT",
                                                       time.time() - started, body, 1 << 20)


def non_reader(server, result, key):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", server.port))
    s.send(b"GET /big/40m.bin.bz2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    started = time.time()
    p = select.poll()
    p.register(s.fileno(), select.POLLRDHUP | select.POLLERR | select.POLLHUP)
    while time.time() - started < 200:
        if p.poll(500):
            break
    result[key] = "dropped after %.0f s" % (time.time() - started) if time.time() - started < 200 else "never dropped"
    s.close()


def row_throughput(server, body_file, requests):
    out = subprocess.run(["ab", "-q", "-k", "-c", "16", "-n", str(requests), server.url + "small/f7.bin.bz2"],
                         capture_output=True, text=True).stdout
    rps = [l for l in out.splitlines() if l.startswith("Requests per second")]
    failed = [l for l in out.splitlines() if l.startswith("Failed requests")]
    gets = float(rps[0].split()[3]) if rps else 0.0
    times = []
    size = 0
    for _ in range(5):
        started = time.time()
        r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{size_download}", "--data-binary",
                            "@" + body_file, server.url + "download.php"], capture_output=True, text=True)
        times.append(time.time() - started)
        size = int(r.stdout or 0)
    best = min(times)
    return gets, best, size, (failed[0] if failed else "")


def row_budget_attack(server, hostile_file, player_file, seconds, players=4):
    """One address (127.0.0.2) holds what it can of the batch memory while players fetch.

    15 batches of 99,999 missing names, then fillers one by one: batches of the 40 MB file
    and as many missing names as make them hold about 4 MiB, 2 MiB, ... 128 bytes of memory
    (twice). All are read at 672 bytes every 100 ms (the 15: 98.5 KiB/s in all), so their
    answers hold the memory for as long as they last; each is asked again when it ends, or
    5 s after a 503 (Retry-After)."""
    head = (b"POST /download.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded"
            b"\r\nContent-Length: %d\r\n\r\n")
    hostile = open(hostile_file, "rb").read()
    fillers = []
    for target in [4 << 20 >> k for k in range(16)] * 2:
        names = ["big\\40m.bin.bz2"] + ["missing\\%027d.bz2" % i for i in range(max(0, (target - 125) // 45))]
        body = batch_body(names)
        fillers.append(head % len(body) + body)
    stop = threading.Event()
    lock = threading.Lock()
    attack = {"200": 0, "503": 0, "other": 0, "ended": 0}

    def slow_reader(request, answered):
        while not stop.is_set():
            try:
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
                s.bind(("127.0.0.2", 0))
                s.settimeout(10)
                s.connect(("127.0.0.1", server.port))
                s.sendall(request)
                got = b""
                while b"\r\n\r\n" not in got:
                    d = s.recv(256)
                    if not d:
                        break
                    got += d
                status = got[9:12].decode(errors="replace")
                with lock:
                    attack[status if status in ("200", "503") else "other"] += 1
                answered.set()
                s.setblocking(False)
                while not stop.is_set():
                    time.sleep(0.1)
                    try:
                        if not s.recv(672):
                            break
                    except BlockingIOError:
                        pass
                    except OSError:
                        break
                else:
                    s.close()
                    return
                with lock:
                    attack["ended"] += 1 if status == "200" else 0
                s.close()
                if status != "200":
                    stop.wait(5)  # Retry-After
            except OSError:
                answered.set()
                stop.wait(0.5)

    def start(request):
        answered = threading.Event()
        t = threading.Thread(target=slow_reader, args=(request, answered))
        t.start()
        return t, answered

    # The readers first, then the fillers one by one from the largest, each once the one
    # before has its answer: the memory is filled in that order.
    readers = [start(head % len(hostile) + hostile) for _ in range(15)]
    for _, answered in readers:
        answered.wait(30)
    filling = []
    for request in fillers:
        filling.append(start(request))
        filling[-1][1].wait(10)
    statuses = []

    def player():
        until = time.time() + seconds
        while time.time() < until:
            statuses.append(curl_time(["--data-binary", "@" + player_file, server.url + "download.php"], 10)[1])
            time.sleep(0.2)

    ps = [threading.Thread(target=player) for _ in range(players)]
    for t in ps:
        t.start()
    for t in ps:
        t.join()
    stop.set()
    for t, _ in readers + filling:
        t.join()
    ok = statuses.count(200)
    others = {c: statuses.count(c) for c in sorted(set(statuses)) if c != 200}
    return "players' batches answered 200: %5.1f %% (%d of %d; others %s); attack: %d answered 200, %d 503, " \
           "%d other, %d ended by the server" % (100.0 * ok / max(1, len(statuses)), ok, len(statuses), others,
                                                attack["200"], attack["503"], attack["other"], attack["ended"])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv
    only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else None
    need(["nginx", "php-fpm", "php-bz2", "apache2-utils", "curl"])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    work = tempfile.mkdtemp(prefix="serve-bench-")
    servers = []
    try:
        release = os.path.join(work, "release")
        rnd = random.Random(1)
        os.makedirs(os.path.join(release, "small"))
        os.makedirs(os.path.join(release, "big"))
        with open(os.path.join(release, "files.xml"), "w") as f:
            f.write('<files><head timestamp="0"/></files>\n')
        small = []
        for i in range(2000):
            name = "small/f%d.bin.bz2" % i
            with open(os.path.join(release, name), "wb") as f:
                f.write(rnd.randbytes(rnd.randint(500, 12000)))
            small.append(name.replace("/", "\\"))
        for name, size in (("big/1m.bin.bz2", 1 << 20), ("big/40m.bin.bz2", 40 << 20)):
            with open(os.path.join(release, name), "wb") as f:
                f.write(os.urandom(size))
        bodies = {}
        for key, names in (("small", small[:5]), ("all", small),
                           ("missing", ["missing\\%s.bz2" % hashlib.md5(b"%d" % i).hexdigest()[:10]
                                        for i in range(99999)]),
                           # 15 answers of these hold 66.0 of the 67.1 MB (64 MiB)
                           ("hostile", ["missing\\%027d.bz2" % i for i in range(99999)])):
            bodies[key] = os.path.join(work, key + ".body")
            with open(bodies[key], "wb") as f:
                f.write(batch_body(names))
        print("kitforge serve against nginx %s + PHP-FPM on %d cores; missing-names request %d KB" % (
            subprocess.run(["nginx", "-v"], capture_output=True, text=True).stderr.split("/")[-1].strip(),
            os.cpu_count(), os.path.getsize(bodies["missing"]) // 1000), flush=True)

        # Long rows in the background, on servers of their own.
        slow = {}
        background = []
        for kind in ("kitforge", "nginx") if not only else ():
            server = Server(kind, exe, release, work)
            servers.append(server)
            if not quick:
                background.append(threading.Thread(target=slow_reader, args=(server, slow, kind + " slow")))
            background.append(threading.Thread(target=non_reader, args=(server, slow, kind + " idle")))
        for t in background:
            t.start()

        def both(title, run, row=None, **server_args):
            if only and only != row:
                return
            print("\n" + title, flush=True)
            for kind in ("kitforge", "nginx"):
                server = Server(kind, exe, release, work, **server_args)
                servers.append(server)
                try:
                    print("  %-8s %s" % (kind, run(server)), flush=True)
                finally:
                    server.stop()
                    servers.remove(server)

        both("1,000 half-head sockets that reconnect (normal GET and 5-file batch during the attack)",
             lambda s: row_half_heads(s, bodies["small"], 10 if quick else 20))
        both("900 concurrent downloads of 1 MiB, soft limit 1,024 descriptors (hard %d)" % hard,
             lambda s: row_downloads(s, 1 << 20), nofile=(1024, hard))
        both("900 concurrent downloads of 1 MiB, soft and hard limit 1,024 descriptors",
             lambda s: row_downloads(s, 1 << 20), nofile=(1024, 1024))
        both("40 batch POSTs of 99,999 missing names at once", lambda s: row_batches(s, bodies["missing"], bodies["small"]))
        both("1,000 clients that never read a 40 MB answer", row_non_readers)
        both("150 pipelined requests on one kept-alive connection", row_keep_alive)
        both("one address takes the batch memory (15 slow readers of 99,999 missing names and fillers) "
             "while 4 players fetch 5-file batches",
             lambda s: row_budget_attack(s, bodies["hostile"], bodies["small"], 20 if quick else 60), "budget")

        if only:
            return
        print("\nthroughput (ab -k -c 16 on a small file; the 2,000-file batch, best of 5)", flush=True)
        results = {}
        for kind in ("kitforge", "nginx"):
            server = Server(kind, exe, release, work)
            servers.append(server)
            try:
                results[kind] = row_throughput(server, bodies["all"], 5000 if quick else 20000)
            finally:
                server.stop()
                servers.remove(server)
        for kind, (gets, best, size, failed) in results.items():
            print("  %-8s %8.0f GETs/s (%s); batch %.3f s for %.1f MB" % (kind, gets, failed, best, size / 1e6))
        ours, theirs = results["kitforge"], results["nginx"]
        print("  ratio    GETs %.2f x nginx; batch %.2f x the speed of nginx + PHP-FPM" % (
            ours[0] / max(1, theirs[0]), theirs[1] / max(1e-9, ours[1])), flush=True)

        print("\nslow clients (a reader at 4 KB/s of 1 MiB; a reader that reads nothing)", flush=True)
        for t in background:
            t.join()
        for kind in ("kitforge", "nginx"):
            print("  %-8s %s; %s" % (kind, slow.get(kind + " slow", "(skipped: --quick)"), slow[kind + " idle"]))
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
