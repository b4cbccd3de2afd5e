#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

The seeds are small inputs of the right shape, made here from scratch; the fuzzers grow
everything else from them. Run it again after changing it, and commit the files.
"""
import base64
import bz2
import hashlib
import pathlib
import struct
import urllib.parse
import zlib

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"
HASH = "0123456789abcdef0123456789ABCDEF"


def write(target, name, data):
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def manifest_seeds():
    entries = (f'<file path="data\\a.txt" hash="{HASH}" size="12" length="600"/>'
               f'<critical path="game.bin" hash="{HASH}" size="0x20" once=""/>'
               f'<file path="maps\\b&#233;.map" hash="{HASH}"/>')
    write("manifest", "with-self.xml",
          f'<?xml version="1.0" encoding="UTF-8"?>\n<files><head timestamp="3FF0000000000000"/>'
          f'<self path="vantorel.bin" hash="{HASH}" size="100" length="2048"/>{entries}</files>')
    write("manifest", "no-self.xml", f'<files><head timestamp="00000000000000041"/>{entries}</files>')
    write("manifest", "cut.xml", f'<files><head timestamp="4000000000000000"/>{entries}'[:-20])
    write("manifest", "long-path.xml",
          f'<files><head timestamp="1"/><file path="{"x" * 4100}" hash="{HASH}" size="1"/></files>')


def settings_table():
    table, x = [], 0x9E3779B9
    for _ in range(512):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        table.append((x >> 11) & 0xFF)
    return table


def settings_record(texts, after=b""):
    plain = b"".join(struct.pack("<H", len(t.encode("utf-16-le")) // 2) + t.encode("utf-16-le") for t in texts)
    plain += after
    table = settings_table()
    return bytes(b ^ table[i & 0x1FF] for i, b in enumerate(plain))


def settings_seeds():
    write("settings_record", "typical.bin",
          settings_record(["Vantorel", "http://127.0.0.1:8080/release/", "Vantorel", "0", "1", "bin\\game.bin"]))
    write("settings_record", "empty-texts.bin", settings_record([""] * 6))
    write("settings_record", "over-512.bin",
          settings_record(["", "https://example.invalid/" + "d/" * 150, "", "", "0", "game.bin"]))
    write("settings_record", "release-key.bin",
          settings_record(["Vantorel", "http://127.0.0.1:8080/", "", "1", "0", "game.bin",
                           base64.b64encode(hashlib.sha256(b"key").digest()).decode()]))
    # A key cut short after the six texts: no whole seventh text.
    key = base64.b64encode(hashlib.sha256(b"key").digest()).decode().encode("utf-16-le")
    write("settings_record", "key-cut-short.bin",
          settings_record(["Vantorel", "http://127.0.0.1:8080/", "", "1", "0", "game.bin"],
                          struct.pack("<H", len(key) // 2) + key[:-2]))


def png(width, height, rgba):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def seal(payload):
    digest = hashlib.sha1(payload).digest()
    return bytes(b ^ digest[i % 20] for i, b in enumerate(payload)) + digest


def image_pack_seeds():
    images = [(-1, png(2, 2, (0, 0, 0, 0))), (7, png(1, 1, (255, 0, 0, 255)))]
    payload, records = b"", []
    for image_id, image in images:
        records.append(struct.pack("<iII", image_id, 0, len(payload)))
        payload += image
    payload += b"".join(records)
    write("image_pack", "sealed-two-images.bin", seal(payload))
    write("image_pack", "payload-two-images.bin", payload)
    write("image_pack", "no-zero-offset.bin", seal(struct.pack("<iII", 1, 0, 4) * 3))
    write("image_pack", "short.bin", b"\x01" * 19)


def content_length_seeds():
    for name, line in [("plain", "Content-Length: 1234\r\n"), ("tab-negative", "Content-Length:\t-7\r\n"),
                       ("plus", "Content-Length: +42\r\n"), ("no-number", "Content-Length: \r\n"),
                       ("other-header", "HTTP/1.1 200 OK\r\n"), ("inside-value", "X-Note: Content-Length: 9\r\n"),
                       ("lower-case", "content-length: 5\r\n"), ("huge", "Content-Length: 99999999999999999999\r\n")]:
        write("content_length", name + ".txt", line)


def batch_body(names):
    return "files=" + urllib.parse.quote(bz2.compress("*".join(names).encode()), safe="")


def batch_request_seeds():
    form = "application/x-www-form-urlencoded"
    names = ["a.txt.bz2", "data\\b.bin.bz2", "maps\\c d.map.bz2"]
    write("batch_request", "form.txt", "\x00" + form + "\n" + batch_body(names))
    write("batch_request", "form-charset-fields.txt",
          "\x01" + form + "; charset=UTF-8\nx=1&" + batch_body(names[:1]) + "&y=%zz+2")
    write("batch_request", "not-a-form.txt", "\x02text/plain\nfiles=abc")
    write("batch_request", "round-trip.txt", "\x80" + "*".join(names))


def bz2_stream_seeds():
    # Two leading bytes: how the bytes arrive (0: at once) and the thread count's choice.
    import random
    words = [b"map", b"tile", b"sound", b"\x00\x01", b"npc", b"quest "]

    def game_data(size, seed):
        rng = random.Random(seed)
        return b"".join(rng.choice(words) for _ in range(size // 4))[:size]

    write("bz2_stream", "one-small", bytes([0, 0]) + bz2.compress(b"hello vantorel", 9))
    write("bz2_stream", "empty", bytes([0, 1]) + bz2.compress(b"", 9))
    write("bz2_stream", "two-streams",
          bytes([5, 0]) + bz2.compress(b"first file", 9) + bz2.compress(game_data(3000, 1), 1))
    write("bz2_stream", "many-blocks", bytes([9, 1]) + bz2.compress(game_data(250000, 2), 1))
    write("bz2_stream", "page-after", bytes([3, 0]) + bz2.compress(b"x" * 100, 9) + b"<html>404</html>")


def signature_line_seeds():
    body = (f'<?xml version="1.0" encoding="UTF-8"?>\n<files>\n<head timestamp="41D9000000000000"/>\n'
            f'<file path="a.txt" hash="{HASH}" size="12" length="1"/>\n</files>\n')
    signature = base64.b64encode(hashlib.sha512(body.encode()).digest()).decode()
    line = f"<!-- signature: {signature} -->"
    write("signature_line", "signed.xml", body + line + "\n")
    write("signature_line", "no-final-line-feed.xml", body + line)
    write("signature_line", "unsigned.xml", body)
    write("signature_line", "line-cut.xml", body + line[:-6] + "\n")
    write("signature_line", "key.txt", base64.b64encode(hashlib.sha256(b"key").digest()).decode())


if __name__ == "__main__":
    manifest_seeds()
    settings_seeds()
    image_pack_seeds()
    content_length_seeds()
    batch_request_seeds()
    bz2_stream_seeds()
    signature_line_seeds()
