#!/usr/bin/env python3
"""A hostile file server on 127.0.0.1 for bench/engine/hostile.sh: it serves a published
release folder (files.xml and NAME.bz2) in one of these ways, and stops after --lifetime
seconds.

  silent        accepts every connection, reads the request, never answers
  drip-list     answers files.xml with a long Content-Length and 2 KiB a second, for ever
  one-then-cut  the list whole; each batch: the first file asked for, then the connection
                ends short of the announced length (the head asks for Retry-After: 30)
  one-then-503  as one-then-cut, every other batch answered 503 with Retry-After: 30
  one-then-stall the list whole; each batch: the first file asked for, then nothing while
                the connection stays open
"""
import argparse
import bz2
import socket
import threading
import time
import urllib.parse
from pathlib import Path


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, None, b""
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, path, _ = lines[0].split(" ", 2)
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return method, path, body


def batch_names(body):
    packed = urllib.parse.unquote_to_bytes(body.split(b"=", 1)[1])
    return bz2.decompress(packed).decode("utf-8").split("*")


def hold(conn, until):
    while time.monotonic() < until:
        time.sleep(0.5)


def serve(conn, mode, release, state, until):
    try:
        answer(conn, mode, release, state, until)
    except OSError:
        pass  # the client gave up: that is what is measured


def answer(conn, mode, release, state, until):
    with conn:
        method, path, body = read_request(conn)
        if method is None:
            return
        if mode == "silent":
            hold(conn, until)
            return
        if path == "/files.xml":
            if mode == "drip-list":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")
                while time.monotonic() < until:
                    conn.sendall(b" " * 2048)
                    time.sleep(1)
                return
            xml = (release / "files.xml").read_bytes()
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(xml) + xml)
            return
        if path != "/download.php":
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return
        with state["lock"]:
            state["batches"] += 1
            number = state["batches"]
        if mode == "one-then-503" and number % 2 == 0:
            conn.sendall(b"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 30\r\nContent-Length: 0\r\n\r\n")
            return
        names = [n.replace("\\", "/") for n in batch_names(body)]
        streams = [(release / n).read_bytes() for n in names]
        conn.sendall(b"HTTP/1.1 200 OK\r\nRetry-After: 30\r\nContent-Length: %d\r\n\r\n" % sum(map(len, streams)))
        conn.sendall(streams[0])
        if mode == "one-then-stall":
            hold(conn, until)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode")
    parser.add_argument("release")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=1800)
    args = parser.parse_args()
    until = time.monotonic() + args.lifetime
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    listener.settimeout(0.5)
    Path(args.port_file).write_text(str(listener.getsockname()[1]))
    state = {"lock": threading.Lock(), "batches": 0}
    while time.monotonic() < until:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(conn, args.mode, Path(args.release), state, until), daemon=True).start()


if __name__ == "__main__":
    main()
