#!/usr/bin/env python3
"""Hostile connections on loopback: 2,000 idle connections and 500 senders of a byte a second
held open while /healthz and board reads are timed; each is cut at its deadline; one address
is held to its cap of connections while others are served.

    idle_test.py BUILD_DIR CORPUS_DIR

The connections come from several loopback addresses (127.0.0.0/8 is all loopback), as many
clients would, so the cap of connections per address does not turn them away.
"""
import os
import resource
import select
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_harness as h  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
CORPUS = os.path.abspath(sys.argv[2])
SERVER = os.path.join(BUILD, "zorvan-board")
IDLE = 2000
SLOW = 500
PER_ADDRESS = 200  # under the server's default cap of 256
CAP = 256
TIMED = 40  # /healthz and reads each, one after another


def raise_open_files(need):
    """This test's own soft limit of descriptors, up to its hard limit; never the system's."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(need, hard), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def connect(port, address):
    s = socket.socket()
    s.bind((address, 0))
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    return s


def connections(port, count, first_address):
    """`count` connections, PER_ADDRESS from each of 127.0.0.N, N from `first_address` on."""
    out = []
    for i in range(count):
        out.append(connect(port, "127.0.0.%d" % (first_address + i // PER_ADDRESS)))
    return out


def closed_by_server(socks):
    """How many of the connections the server has closed: a read would end, or fail, at once.
    None of them is sent anything, so anything to read is an end."""
    poll = select.poll()
    for s in socks:
        poll.register(s, select.POLLIN | select.POLLHUP | select.POLLERR)
    return len(poll.poll(0))


def timed(board, path, count):
    times = []
    for _ in range(count):
        t = time.monotonic()
        status, _, _ = board.request("GET", path, timeout=10)
        times.append(time.monotonic() - t)
        assert status == 200, (path, status)
    return sorted(times)


class IdleConnectionsTest(unittest.TestCase):
    def test_idle_and_trickling_connections_cost_the_others_nothing(self):
        self.assertGreaterEqual(raise_open_files(IDLE + SLOW + 256), IDLE + SLOW + 64,
                                "the hard limit of open files is too low for the test")
        with h.Board(SERVER) as b:
            status, _, reply = b.submit("ann", h.key(1), open(os.path.join(CORPUS, "taps.zrp"), "rb").read())
            self.assertEqual(status, 201, reply)
            board = "/api/boards/" + reply["board"]
            rss_before = h.rss_kib(b.proc.pid)
            opened = time.monotonic()
            idle = connections(b.port, IDLE, 10)
            slow = connections(b.port, SLOW, 40)
            stop = threading.Event()
            request = b"GET /api/boards HTTP/1.1\r\nHost: x\r\n" + b"X-Slow: " + b"s" * 100 + b"\r\n\r\n"

            def trickle():
                at = 0
                while not stop.is_set():
                    for s in slow:
                        try:
                            s.send(request[at:at + 1])
                        except OSError:
                            pass
                    at += 1
                    stop.wait(1)

            sender = threading.Thread(target=trickle)
            sender.start()
            try:
                health = timed(b, "/healthz", TIMED)
                reads = timed(b, board, TIMED)
                held = time.monotonic() - opened
                rss_held = h.rss_kib(b.proc.pid)
                # Everything above happened while every connection was still open.
                self.assertLess(held, 4.5, "the timed requests took past the idle deadline")
                self.assertEqual(closed_by_server(idle + slow), 0)
                print("%d idle and %d one-byte-a-second connections held %.1f s: /healthz median %.1f ms,"
                      " slowest %.1f ms; board reads median %.1f ms, slowest %.1f ms; server RSS %d KiB"
                      " before, %d KiB with them (%.1f KiB a connection)" % (
                          IDLE, SLOW, held, health[len(health) // 2] * 1e3, health[-1] * 1e3,
                          reads[len(reads) // 2] * 1e3, reads[-1] * 1e3, rss_before, rss_held,
                          (rss_held - rss_before) / (IDLE + SLOW)))
                self.assertLess(health[-1], 1.0)
                self.assertLess(reads[-1], 1.0)
                # The deadlines: idle ones at 5 s after connecting, trickling ones 5 s after their
                # first byte; both well before 12 s.
                deadline = time.monotonic() + 12
                while time.monotonic() < deadline:
                    left = IDLE + SLOW - closed_by_server(idle + slow)
                    if left == 0:
                        break
                    time.sleep(0.5)
                self.assertEqual(left, 0, "connections outlived their deadlines")
                self.assertEqual(b.request("GET", "/healthz")[0], 200)
            finally:
                stop.set()
                sender.join(10)
                for s in idle + slow:
                    s.close()

    def test_one_address_is_held_to_its_cap(self):
        raise_open_files(CAP + 256)
        with h.Board(SERVER) as b:
            held = [connect(b.port, "127.0.0.200") for _ in range(CAP)]
            try:
                # Every one of them is served.
                held[-1].sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
                self.assertTrue(held[-1].recv(100).startswith(b"HTTP/1.1 200 "))
                over = connect(b.port, "127.0.0.200")
                reply = b""
                while chunk := over.recv(4096):
                    reply += chunk
                over.close()
                self.assertTrue(reply.startswith(b"HTTP/1.1 503 "), reply)
                self.assertIn(b"too many connections from one address", reply)
                self.assertIn(b"X-Content-Type-Options: nosniff", reply)
                # Other addresses are not held to this one's count.
                self.assertEqual(b.request("GET", "/healthz")[0], 200)
            finally:
                for s in held:
                    s.close()
            # Closed connections are counted out again.
            deadline = time.monotonic() + 10
            while True:
                s = connect(b.port, "127.0.0.200")
                s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                answer = s.recv(100)
                s.close()
                if answer.startswith(b"HTTP/1.1 200 "):
                    break
                self.assertLess(time.monotonic(), deadline, answer)
                time.sleep(0.1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
