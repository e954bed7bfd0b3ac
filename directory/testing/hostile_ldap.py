#!/usr/bin/env python3
"""An LDAP server on loopback that misbehaves in one chosen way, for the LDAP source's tests.

usage: hostile_ldap.py MODE [--delay SECONDS] [--megabytes N] [--log FILE]

Listens on a free port of 127.0.0.1 and says so on its first line of output
("listening on ldap://127.0.0.1:PORT"). Speaks just enough BER to answer a bind, StartTLS and a search.
Modes:
  ok              bind ok; a search finds one person, John Smith
  closes          as ok, but closes each connection once it answered one search (an idle time-out)
  slow            as ok, the search answered after --delay seconds
  huge            bind ok; a search finds one Smith whose street is --megabytes long (default 100)
  many            bind ok; a search finds 1,000,000 Smiths, ignoring size limit and paging
  endless         bind ok; every page is empty and carries a fresh paging cookie, for ever
  endless1        bind ok; every page holds one entry that is no listing, and a fresh cookie
  slowpages       bind ok; every page comes after --delay seconds with one person who matches nothing
  nobind          never answers the bind
  silent-starttls agrees to StartTLS, then says nothing (nor answers the TLS handshake)
  wrongid         answers every request with a message id that was never asked
  garbage         answers the bind with malformed BER
  hugelen         answers the search with a message declaring 3 GB, then stalls
  referral        bind ok; a search answers a reference and a referral to 127.0.0.2
  badvalues       bind ok; a search finds Smiths whose values hold NUL, control characters, bad UTF-8
Each connection has a thread of its own; --log FILE gets a line per connection and per request. The
process ends after MAXSECONDS (environment, default 120) whatever happens.
"""
import argparse, os, socket, sys, threading, time

parser = argparse.ArgumentParser()
parser.add_argument("mode")
parser.add_argument("--delay", type=float, default=6.0)
parser.add_argument("--megabytes", type=int, default=100)
parser.add_argument("--log")
ARGS = parser.parse_args()
MODE = ARGS.mode
LOG = open(ARGS.log, "a") if ARGS.log else None
MAXSECONDS = float(os.environ.get("MAXSECONDS", "120"))
START = time.time()
LOCK = threading.Lock()


def log(*words):
    if LOG:
        with LOCK:
            print(f"[{time.time() - START:8.3f}]", *words, file=LOG, flush=True)


def ber_length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, content): return bytes([tag]) + ber_length(len(content)) + content
def octets(s): return tlv(0x04, s if isinstance(s, bytes) else s.encode())
def integer(n): return tlv(0x02, n.to_bytes(max(1, (n.bit_length() + 8) // 8), "big", signed=True))
def enum(n): return tlv(0x0a, bytes([n]))
def seq(*parts): return tlv(0x30, b"".join(parts))
def set_of(*parts): return tlv(0x31, b"".join(parts))
def result(tag, code=0, dn=b"", msg=b"", extra=b""): return tlv(tag, enum(code) + octets(dn) + octets(msg) + extra)
def message(mid, op, controls=b""): return seq(integer(mid), op, controls)
def attr(name, *vals): return seq(octets(name), set_of(*[octets(v) for v in vals]))
def entry(dn, attrs): return tlv(0x64, octets(dn) + seq(*attrs))


PAGED = b"1.2.840.113556.1.4.319"
STARTTLS = b"1.3.6.1.4.1.1466.20037"


def paged_control(cookie):
    return tlv(0xa0, seq(octets(PAGED), octets(seq(integer(0), octets(cookie)))))


def person(dn, sn=b"Smith", given=b"John", street=b"1 Main St"):
    return entry(dn, [attr("objectClass", b"top", b"inetOrgPerson"), attr("sn", sn), attr("givenName", given),
                      attr("street", street), attr("l", b"Seattle"), attr("st", b"WA"), attr("postalCode", b"98101"),
                      attr("telephoneNumber", b"206-555-0142")])


def read_tlv(sock, buf):
    """One whole TLV from the socket: (tag, content), or None at the end."""
    def need(n):
        while len(buf) < n:
            data = sock.recv(65536)
            if not data:
                return False
            buf.extend(data)
        return True
    if not need(2):
        return None
    tag, length, header = buf[0], buf[1], 2
    if length & 0x80:
        k = length & 0x7f
        if not need(2 + k):
            return None
        length, header = int.from_bytes(buf[2:2 + k], "big"), 2 + k
    if not need(header + length):
        return None
    content = bytes(buf[header:header + length])
    del buf[:header + length]
    return tag, content


def parse_all(data):
    out, i = [], 0
    while i < len(data):
        tag, length = data[i], data[i + 1]
        i += 2
        if length & 0x80:
            k = length & 0x7f
            length = int.from_bytes(data[i:i + k], "big")
            i += k
        out.append((tag, data[i:i + length]))
        i += length
    return out


def stall():
    time.sleep(max(0.0, MAXSECONDS - (time.time() - START)))


def answer_search(conn, mid, page):
    if MODE in ("ok", "closes", "slow"):
        if MODE == "slow":
            time.sleep(ARGS.delay)
        conn.sendall(message(mid, person(b"cn=a,dc=x")) + message(mid, result(0x65)))
    elif MODE == "huge":
        street = b"1 " + b"A" * (ARGS.megabytes << 20)
        conn.sendall(message(mid, person(b"cn=a,dc=x", street=street)) + message(mid, result(0x65)))
    elif MODE == "many":
        sent = 0
        for k in range(1000):
            conn.sendall(b"".join(message(mid, person(b"cn=%d,dc=x" % (sent + i), given=b"G%d" % (sent + i)))
                                  for i in range(1000)))
            sent += 1000
        conn.sendall(message(mid, result(0x65)))
    elif MODE in ("endless", "endless1", "slowpages"):
        if MODE == "slowpages":
            time.sleep(ARGS.delay)
            conn.sendall(message(mid, person(b"cn=%d,dc=x" % page, sn=b"Nobody")))
        if MODE == "endless1":
            conn.sendall(message(mid, entry(b"cn=%d,dc=x" % page, [attr("objectClass", b"device")])))
        conn.sendall(message(mid, result(0x65), paged_control(b"c%d" % page)))
    elif MODE == "wrongid":
        conn.sendall(message(mid + 1000, person(b"cn=a,dc=x")) + message(mid + 1000, result(0x65)))
    elif MODE == "hugelen":
        conn.sendall(b"\x30\x84\xc0\x00\x00\x00\x02\x01" + bytes([mid & 0x7f]) + b"\x64\x84\xbf\xff\xff\x00")
        stall()
    elif MODE == "referral":
        where = b"ldap://127.0.0.2:%d/dc=x" % PORT
        conn.sendall(message(mid, tlv(0x73, octets(where + b"??sub"))) +
                     message(mid, result(0x65, 10, extra=tlv(0xa3, octets(where)))))
    elif MODE == "badvalues":
        conn.sendall(message(mid, person(b"cn=a,dc=x", given=b"Jo\x00hn", street=b"1 Main\x01St")) +
                     message(mid, person(b"cn=b,dc=x", given=b"M\xfcller", street=b"2 Elm St")) +
                     message(mid, person(b"cn=c,dc=x", given=b"Good", street=b"3 Oak St")) +
                     message(mid, result(0x65)))


def serve(conn):
    buf, page = bytearray(), 0
    conn.settimeout(MAXSECONDS)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # an entry and its result are sent apart
    try:
        while time.time() - START < MAXSECONDS:
            got = read_tlv(conn, buf)
            if got is None:
                return
            parts = parse_all(got[1])
            mid = int.from_bytes(parts[0][1], "big")
            op = parts[1][0]
            log(f"request id={mid} op={op:#x}")
            if op == 0x42:  # unbind
                return
            if op == 0x60:  # bind
                if MODE == "nobind":
                    stall()
                    return
                if MODE == "garbage":
                    conn.sendall(b"\x30\x84\xff\xff\xff\xff\x02\x01" + os.urandom(64))
                elif MODE == "wrongid":
                    conn.sendall(message(mid + 1000, result(0x61)))
                else:
                    conn.sendall(message(mid, result(0x61)))
            elif op == 0x77:  # extended: StartTLS
                if MODE == "silent-starttls":
                    conn.sendall(message(mid, result(0x78, extra=tlv(0x8a, STARTTLS))))
                    stall()
                    return
                conn.sendall(message(mid, result(0x78, 2, msg=b"no")))
            elif op == 0x63:  # search
                page += 1
                answer_search(conn, mid, page)
                if MODE == "closes":
                    return
    except OSError as e:
        log("connection ended:", e)
    finally:
        conn.close()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
listener.settimeout(1.0)
PORT = listener.getsockname()[1]
print(f"listening on ldap://127.0.0.1:{PORT}", flush=True)
while time.time() - START < MAXSECONDS:
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        continue
    log("connection")
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
