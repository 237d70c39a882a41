#!/usr/bin/env python3
"""Local stand-in for the Olvo Nuvik web services, for tests and the demo.

Listens on 127.0.0.1 on a free port (or --port), prints the port as the first
line of standard output, and stops by itself: when its standard input reaches
end of file (the starting process went away) or after --idle seconds without
a request.

Routes
  GET  /common/support/firmware/downloadUrlList.do?prd_mdl_name=QX-T700FW...
                                 the earbud firmware version list
  GET  /common/support/firmware/downloadUrlList.do?prd_mdl_name=QX-T700WIN...
                                 the PC program version list
                                 (--program-version, --program-url and
                                 --program-delay set its version, its download
                                 address and a wait before the answer;
                                 with --hold-firmware-list the firmware
                                 list is answered only once released)
  POST /firmware-list-release    answers the held firmware list requests and
                                 every later one at once
  GET  /firmware-list-state      "<held> <answered>": firmware list requests
                                 waiting for the release, and answered
  GET  /update/hoplinepc/notice?region=..&isTest=..   a notice text
  GET  /file/<bytes>[?length=0]  a body of that many bytes (pattern i % 251),
                                 with Content-Length unless length=0
  GET  /file/<bytes>/<length|nolength>/...
                                 the same whatever follows (a service base)
  GET  /truncated/<bytes>        announces <bytes>, sends half, closes
  GET  /stall/<bytes>[/<name>]?after=<n>&seconds=<s>[&drip=<d>]
                                 announces <bytes>, sends n, then waits s
                                 (with drip, sending one more byte every d
                                 seconds meanwhile)
  GET  /drip/<seconds>/...[?bytes=<n>]
                                 announces n bytes (100000 by default) and
                                 sends them one at a time, one every <seconds>
  GET  /files/<name>             the file of that name in the files folder
                                 (--files, else $OLVO_WEB_SERVICE_FILES),
                                 streamed with Content-Length; HEAD gives the
                                 length alone
  POST /file-faults              one-time faults of served files, one a line:
                                 "<name> reset <bytes>" (the connection is
                                 reset after that many bytes of the body),
                                 "<name> trickle <bytes>" (after that many
                                 bytes, the rest one byte every half second)
                                 or "<name> status <code>"; each serves once
  GET  /status/<code>            answers with that status and a short page
  GET  /reply?body=<text>[&type=<mime>]  answers 200 with the given body
  GET  /canned/<name>/...        a broken or unusual reply (see CANNED)
  GET  /redirect?to=<url>        answers 302 to that address
  GET  /hopline/getWhiteAppList/<a>/<b>   a white list page
  POST /crashLog/upload/crashdata/[?rc=<n>|reply=<text>|status=<code>]
                                 records the posted body and answers
                                 {"RC":n} (0 by default)
  POST /upload-answers           the answers of the next crash uploads, one a
                                 line: rc <n>, nonjson, status <code>, reset,
                                 stall <seconds>
  GET  /posts/<i>, /post-count   every crash upload in order, and how many
  GET  /last-post                the body of the last POST, byte for byte
  GET  /last-post-headers        its request headers as text
  GET  /request-count            how many requests came before (this one
                                 not counted)

With --tls-cert and --tls-key (PEM files) it speaks https instead of http
on its port.

Start options of the firmware list: --firmware-version, --firmware-url (an
address; "{base}" stands for this service's own). --package <folder> makes a
firmware package of the folder's files at start: a tar named
<--package-stem><XX>.tar, XX the exclusive-or of all its bytes in two
upper-case hexadecimal digits, put into the files folder (a temporary one
when none is given); the firmware list then names it unless --firmware-url
says otherwise (an empty address too). --fault <name>:reset:<bytes>,
--fault <name>:trickle:<bytes> and --fault <name>:status:<code> set one-time
faults as POST /file-faults does.
"""
import argparse
import io
import os
import shutil
import socket
import struct
import sys
import tarfile
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FIRMWARE_LIST = """<?xml version="1.0" encoding="UTF-8"?>
<RESULT>
  <FWVERSION>{version}</FWVERSION>
  <DOWNLOADURL>{url}</DOWNLOADURL>
  <DESCRIPTION><![CDATA[<ENG> Bug fixes and better pairing. </ENG><DEU> Fehlerbehebungen. </DEU><FRA> Corrections. </FRA>]]></DESCRIPTION>
  <DESCRIPTIONKOR>버그 수정</DESCRIPTIONKOR>
</RESULT>
"""

PROGRAM_LIST = """<?xml version="1.0" encoding="UTF-8"?>
<RESULT>
  <FWVERSION>{version}</FWVERSION>
  <DOWNLOADURL>{url}</DOWNLOADURL>
  <DESCRIPTION>Olvo Nuvik 4.0.1</DESCRIPTION>
</RESULT>
"""

# Broken or unusual replies, served under /canned/<name>/ whatever follows.
# The large ones are made when asked for: making them at start held up the
# port's announcement, and with it every program waiting to be told it.
CANNED = {
    "garbage": ("text/html", lambda: "<html><body>Service unavailable</p>"),
    "plain": ("text/plain", lambda: "FWVERSION=1.0"),
    "truncated": ("text/xml", lambda: "<RESULT><FWVERSION>9.9</FWVERSION><DOWNLOADURL>http://x/y"),
    "double": ("text/xml", lambda: "<RESULT><DESCRIPTION><![CDATA[<ENG> one </ENG><DEU> eins </DEU>]]></DESCRIPTION>"
                                   "<DESCRIPTION><![CDATA[<ENG> two </ENG><FRA> deux </FRA>]]></DESCRIPTION></RESULT>"),
    "unclosed": ("text/xml",
                 lambda: "<RESULT><DESCRIPTION><![CDATA[<ENG> open only <DEU> ja </DEU>]]></DESCRIPTION></RESULT>"),
    "deep": ("text/xml", lambda: "<RESULT><FWVERSION>9.9</FWVERSION>" + "<A>" * 200000 + "</A>" * 200000 + "</RESULT>"),
    "attributes": ("text/xml", lambda: "<RESULT><FWVERSION>9.9</FWVERSION><A"
                                       + "".join(" a%d='1'" % i for i in range(100000)) + "/></RESULT>"),
}

WHITE_LIST = '{"apkDataList":[{"pkgName":"com.olvo.one"},{"pkgName":"com.olvo.two"}]}'

BLOCK = bytes(range(251)) * 4096
# A trickling body: one byte this many seconds apart.
TRICKLE_SECONDS = 0.5


class State:
    files_folder = ""
    firmware_version = "2.1.7"
    firmware_url = "{base}/file/4096"
    file_faults = {}     # name -> ("reset", bytes) or ("status", code); guarded by lock
    program_version = "4.0.1.2"
    program_url = ""      # empty: {base}/file/8192
    program_delay = 0.0   # seconds before the program list is answered
    firmware_release = threading.Event()  # set: the firmware list is answered at once
    firmware_held = 0      # requests waiting for the release; guarded by lock
    firmware_answered = 0  # guarded by lock
    upload_answers = []  # guarded by lock
    posts = []           # every crash upload in order; guarded by lock
    lock = threading.Lock()
    last_post = b""
    last_post_headers = ""
    last_request = time.monotonic()
    requests = 0


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OlvoWebService/1"

    def log_message(self, format, *args):  # noqa: A002 - keep the tests' output clean
        if self.server.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), format % args))

    # ---- helpers ----
    def base(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def send_named_file(self, name):
        # Installers and packages by name from the files folder
        # (--files, else $OLVO_WEB_SERVICE_FILES); only plain names. The
        # body is streamed, so a large package is never held whole.
        folder = State.files_folder
        name = urllib.parse.unquote(name)
        if not folder or name in ("", ".", "..") or "/" in name or "\\" in name or "\0" in name:
            return self.send_body(404, b"not found")
        try:
            f = open(os.path.join(folder, name), "rb")
        except OSError:
            return self.send_body(404, b"not found")
        with f:
            size = os.fstat(f.fileno()).st_size
            with State.lock:
                fault = State.file_faults.pop(name, None) if self.command == "GET" else None
            if fault and fault[0] == "status":
                return self.send_body(fault[1], b"fault")
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if self.command == "HEAD":
                return None
            limit = min(fault[1], size) if fault else size
            sent = 0
            while sent < limit:
                chunk = f.read(min(1 << 20, limit - sent))
                if not chunk:
                    break
                self.wfile.write(chunk)
                sent += len(chunk)
            if fault and fault[0] == "trickle":
                # The rest a byte every half second, until the body is whole
                # or the client gives up.
                self.wfile.flush()
                for byte in iter(lambda: f.read(1), b""):
                    time.sleep(TRICKLE_SECONDS)
                    self.wfile.write(byte)
                    self.wfile.flush()
            elif fault:
                self.reset_connection()
        return None

    def reset_connection(self):
        """Ends the connection with a reset (RST), not an orderly close."""
        self.wfile.flush()
        self.close_connection = True
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()

    def send_body(self, status, body, content_type="text/plain; charset=utf-8", length=True, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        if status in (204, 304):
            body = b""  # these statuses never carry a body
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_pattern(self, count, limit=None, length=True):
        """Sends `count` pattern bytes, or only the first `limit` of them."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(count))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        to_send = count if limit is None else min(limit, count)
        # Whole blocks keep the pattern continuous, since len(BLOCK) % 251 == 0.
        view = memoryview(BLOCK)
        while to_send > 0:
            n = min(to_send, len(BLOCK))
            self.wfile.write(view[:n])
            to_send -= n

    def send_drip(self, every, count):
        """Sends `count` pattern bytes one at a time, `every` seconds apart:
        a server slow enough to hold a client that only watches for stalls."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(count))
        self.end_headers()
        self.wfile.flush()
        if self.command == "HEAD":
            return
        for i in range(count):
            time.sleep(every)
            self.wfile.write(BLOCK[i % 251:i % 251 + 1])
            self.wfile.flush()

    # ---- GET ----
    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        State.last_request = time.monotonic()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        path = url.path
        with State.lock:
            if path == "/request-count":
                return self.send_body(200, str(State.requests).encode())
            if path == "/firmware-list-state":
                return self.send_body(200, ("%d %d" % (State.firmware_held, State.firmware_answered)).encode())
            State.requests += 1
        parts = [p for p in path.split("/") if p]
        try:
            if path == "/common/support/firmware/downloadUrlList.do":
                model = query.get("prd_mdl_name", [""])[0].strip()
                if model == "QX-T700FW":
                    with State.lock:
                        State.firmware_held += 1
                    State.firmware_release.wait()
                    with State.lock:
                        State.firmware_held -= 1
                        State.firmware_answered += 1
                    url = State.firmware_url.replace("{base}", self.base())
                    text = FIRMWARE_LIST.format(version=State.firmware_version, url=url)
                elif model == "QX-T700WIN":
                    if State.program_delay > 0:
                        time.sleep(State.program_delay)
                    url = (State.program_url or "%s/file/8192" % self.base()).replace("{base}", self.base())
                    text = PROGRAM_LIST.format(version=State.program_version, url=url)
                else:
                    return self.send_body(404, b"unknown model")
                return self.send_body(200, text.encode("utf-8"), "text/xml; charset=utf-8")
            if len(parts) >= 2 and parts[0] == "canned" and parts[1] in CANNED:
                content_type, make = CANNED[parts[1]]
                return self.send_body(200, make().encode("utf-8"), content_type)
            if path.endswith("/notice"):
                text = "Notice for %s (test=%s)" % (query.get("region", [""])[0], query.get("isTest", [""])[0])
                return self.send_body(200, text.encode("utf-8"))
            if len(parts) >= 2 and parts[0] == "file":
                length = query.get("length", ["1"])[0] != "0" and parts[2:3] != ["nolength"]
                return self.send_pattern(int(parts[1]), length=length)
            if len(parts) == 2 and parts[0] == "files":
                return self.send_named_file(parts[1])
            if len(parts) == 2 and parts[0] == "truncated":
                count = int(parts[1])
                self.send_pattern(count, limit=count // 2)
                self.wfile.flush()
                self.close_connection = True
                return None
            if len(parts) >= 2 and parts[0] == "stall":
                count = int(parts[1])
                after = int(query.get("after", ["0"])[0])
                self.send_pattern(count, limit=after)
                self.wfile.flush()
                seconds = float(query.get("seconds", ["5"])[0])
                drip = float(query.get("drip", ["0"])[0])
                if drip > 0:
                    # One byte now and then keeps a client that watches for
                    # stalls waiting, with the body never complete.
                    end = time.monotonic() + seconds
                    sent = after
                    while time.monotonic() < end and sent < count - 1:
                        time.sleep(drip)
                        self.wfile.write(BLOCK[sent % 251:sent % 251 + 1])
                        self.wfile.flush()
                        sent += 1
                else:
                    time.sleep(seconds)
                self.close_connection = True
                return None
            if len(parts) >= 2 and parts[0] == "drip":
                return self.send_drip(float(parts[1]), int(query.get("bytes", ["100000"])[0]))
            if len(parts) == 2 and parts[0] == "status":
                code = int(parts[1])
                return self.send_body(code, ("<html><body>Status %d</body></html>" % code).encode(), "text/html")
            if path == "/reply":
                body = query.get("body", [""])[0].encode("utf-8")
                return self.send_body(200, body, query.get("type", ["text/plain; charset=utf-8"])[0])
            if path == "/redirect":
                return self.send_body(302, b"", extra={"Location": query.get("to", ["/"])[0]})
            if path.startswith("/hopline/getWhiteAppList/"):
                return self.send_body(200, WHITE_LIST.encode("utf-8"), "application/json")
            if path == "/last-post":
                with State.lock:
                    body = State.last_post
                return self.send_body(200, body, "application/octet-stream")
            if path == "/post-count":
                with State.lock:
                    return self.send_body(200, str(len(State.posts)).encode())
            if len(parts) == 2 and parts[0] == "posts":
                with State.lock:
                    index = int(parts[1])
                    body = State.posts[index] if 0 <= index < len(State.posts) else None
                if body is None:
                    return self.send_body(404, b"no such upload")
                return self.send_body(200, body, "application/octet-stream")
            if path == "/last-post-headers":
                with State.lock:
                    text = State.last_post_headers
                return self.send_body(200, text.encode("utf-8"))
            return self.send_body(404, b"not found")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            return None

    # ---- POST ----
    def do_POST(self):
        State.last_request = time.monotonic()
        with State.lock:
            State.requests += 1
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        if url.path == "/file-faults":
            # One-time faults of served files: "<name> reset <bytes>",
            # "<name> trickle <bytes>" or "<name> status <code>", one a line.
            try:
                faults = [parse_fault(line.split()) for line in body.decode("utf-8").splitlines() if line.strip()]
            except ValueError as error:
                return self.send_body(400, str(error).encode("utf-8"))
            with State.lock:
                State.file_faults.update(faults)
            return self.send_body(200, b"ok")
        if url.path == "/firmware-list-release":
            State.firmware_release.set()
            return self.send_body(200, b"ok")
        if url.path == "/upload-answers":
            # The answers of the next crash uploads, one a line: "rc <n>",
            # "nonjson", "status <code>", "reset" or "stall <seconds>".
            with State.lock:
                State.upload_answers = [line.split() for line in body.decode("utf-8").splitlines() if line.strip()]
            return self.send_body(200, b"ok")
        if not url.path.startswith("/crashLog/upload/crashdata"):
            return self.send_body(404, b"not found")
        with State.lock:
            State.last_post = body
            State.last_post_headers = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            State.posts.append(body)
            answer = State.upload_answers.pop(0) if State.upload_answers else None
        if answer:
            kind = answer[0]
            if kind == "rc":
                return self.send_body(200, ('{"RC":%s}' % answer[1]).encode("utf-8"), "application/json")
            if kind == "nonjson":
                return self.send_body(200, b"<html>not json</html>", "text/html")
            if kind == "status":
                return self.send_body(int(answer[1]), b"server error")
            if kind == "reset":
                self.close_connection = True
                self.connection.shutdown(2)
                return None
            if kind == "stall":
                time.sleep(float(answer[1]))
                self.close_connection = True
                return None
        if "status" in query:
            return self.send_body(int(query["status"][0]), b"server error")
        if "reply" in query:
            return self.send_body(200, query["reply"][0].encode("utf-8"), "application/json")
        rc = query.get("rc", ["0"])[0]
        return self.send_body(200, ('{"RC":%s}' % rc).encode("utf-8"), "application/json")


def parse_fault(words):
    """("name", ("reset", n)), ("name", ("trickle", n)) or ("name", ("status", code))
    of a fault's words."""
    if len(words) != 3 or words[1] not in ("reset", "trickle", "status"):
        raise ValueError("a fault is <name> reset <bytes>, <name> trickle <bytes> or <name> status <code>: %r"
                         % " ".join(words))
    return words[0], (words[1], int(words[2]))


def xor_of_bytes(data):
    """The exclusive-or of all bytes of `data`: 64 KiB pieces folded over
    each other as big numbers, then halved down to one byte."""
    piece = 1 << 16
    acc = 0
    for i in range(0, len(data), piece):
        acc ^= int.from_bytes(data[i:i + piece], "little")
    bits = piece * 8
    while bits > 8:
        bits //= 2
        acc = (acc >> bits) ^ (acc & ((1 << bits) - 1))
    return acc


def make_package(source, folder, stem):
    """A tar of the files below `source` (names relative to it, in order),
    written into `folder` as <stem><XX>.tar, XX the exclusive-or of all its
    bytes; returns the name. Written and summed a piece at a time."""
    fd, part = tempfile.mkstemp(prefix=".package-", suffix=".part", dir=folder)
    with os.fdopen(fd, "wb") as out:
        with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
            for root, dirs, files in os.walk(source):
                dirs.sort()
                for name in sorted(files):
                    path = os.path.join(root, name)
                    info = tar.gettarinfo(path, arcname=os.path.relpath(path, source))
                    info.uid = info.gid = 0
                    info.uname = info.gname = ""
                    with open(path, "rb") as f:
                        tar.addfile(info, f)
    checksum = 0
    with open(part, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            checksum ^= xor_of_bytes(piece)
    name = "%s%02X.tar" % (stem, checksum)
    os.replace(part, os.path.join(folder, name))
    return name


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that stop a transfer on purpose close their connection, and
        # a client that does not trust the certificate ends the handshake.
        # ssl is only loaded for https: its loading is a good part of a start.
        ssl = sys.modules.get("ssl")
        quiet = (ConnectionError, BrokenPipeError) + ((ssl.SSLError,) if ssl is not None else ())
        if not isinstance(sys.exc_info()[1], quiet):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Local Olvo Nuvik web service")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--idle", type=float, default=0, help="stop after this many idle seconds (0: never)")
    parser.add_argument("--no-stdin-watch", action="store_true", help="do not stop at end of standard input")
    parser.add_argument("--files", default=os.environ.get("OLVO_WEB_SERVICE_FILES", ""),
                        help="folder whose files GET /files/<name> serves")
    parser.add_argument("--verbose", action="store_true", help="log every request to standard error")
    parser.add_argument("--firmware-version", default=State.firmware_version,
                        help="the firmware list's version")
    parser.add_argument("--firmware-url", default=None,
                        help='the firmware list\'s download address ("{base}": this service)')
    parser.add_argument("--package", default=None,
                        help="make a firmware package of this folder's files at start")
    parser.add_argument("--package-stem", default="T700_0123_AB",
                        help="the package's name before its two checksum digits")
    parser.add_argument("--fault", action="append", default=[],
                        help="a one-time fault of a served file: <name>:reset:<bytes>, <name>:trickle:<bytes> "
                             "or <name>:status:<code>")
    parser.add_argument("--program-version", default=State.program_version,
                        help="the version the PC program list names")
    parser.add_argument("--program-url", default="",
                        help='the download address the PC program list names ("{base}": this service; default: a pattern body)')
    parser.add_argument("--program-delay", type=float, default=0,
                        help="seconds to wait before answering the PC program list")
    parser.add_argument("--hold-firmware-list", action="store_true",
                        help="answer the firmware list only after POST /firmware-list-release")
    parser.add_argument("--tls-cert", default=None, help="serve https with this certificate (PEM)")
    parser.add_argument("--tls-key", default=None, help="the private key of --tls-cert (PEM)")
    args = parser.parse_args()
    if (args.tls_cert is None) != (args.tls_key is None):
        parser.error("--tls-cert and --tls-key go together")

    State.files_folder = args.files
    State.firmware_version = args.firmware_version
    State.program_version = args.program_version
    State.program_url = args.program_url
    State.program_delay = args.program_delay
    if not args.hold_firmware_list:
        State.firmware_release.set()
    try:
        State.file_faults.update(parse_fault(f.split(":")) for f in args.fault)
    except ValueError as error:
        parser.error(str(error))
    own_files_folder = None
    if args.package is not None:
        if not os.path.isdir(args.package):
            parser.error("--package: no folder %s" % args.package)
        if not State.files_folder:
            own_files_folder = State.files_folder = tempfile.mkdtemp(prefix="olvo-web-files-")
        package = make_package(args.package, State.files_folder, args.package_stem)
        State.firmware_url = "{base}/files/" + urllib.parse.quote(package)
    if args.firmware_url is not None:
        State.firmware_url = args.firmware_url
    server = Server(("127.0.0.1", args.port), Handler)
    if args.tls_cert is not None:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        # The handshake runs on each request's own thread, not in accept.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.verbose = args.verbose
    print(server.server_address[1], flush=True)

    def stop():
        threading.Thread(target=server.shutdown, daemon=True).start()

    if not args.no_stdin_watch:
        def watch_stdin():
            try:
                while os.read(sys.stdin.fileno(), 4096):
                    pass
            except OSError:
                pass
            stop()
        threading.Thread(target=watch_stdin, daemon=True).start()

    if args.idle > 0:
        def watch_idle():
            while time.monotonic() - State.last_request < args.idle:
                time.sleep(0.5)
            stop()
        threading.Thread(target=watch_idle, daemon=True).start()

    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
        if own_files_folder:
            shutil.rmtree(own_files_folder, ignore_errors=True)


if __name__ == "__main__":
    main()
