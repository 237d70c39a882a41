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
                                 address and a wait before the answer)
  GET  /update/hoplinepc/notice?region=..&isTest=..   a notice text
  GET  /file/<bytes>[?length=0]  a body of that many bytes (pattern i % 251),
                                 with Content-Length unless length=0
  GET  /truncated/<bytes>        announces <bytes>, sends half, closes
  GET  /stall/<bytes>?after=<n>&seconds=<s>
                                 announces <bytes>, sends n, then waits s
  GET  /drip/<seconds>/...[?bytes=<n>]
                                 announces n bytes (100000 by default) and
                                 sends them one at a time, one every <seconds>
  GET  /files/<name>             the file of that name in the files folder
                                 (--files, else $OLVO_WEB_SERVICE_FILES)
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
"""
import argparse
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FIRMWARE_LIST = """<?xml version="1.0" encoding="UTF-8"?>
<RESULT>
  <FWVERSION>2.1.7</FWVERSION>
  <DOWNLOADURL>{base}/file/4096</DOWNLOADURL>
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
CANNED = {
    "garbage": ("text/html", "<html><body>Service unavailable</p>"),
    "plain": ("text/plain", "FWVERSION=1.0"),
    "truncated": ("text/xml", "<RESULT><FWVERSION>9.9</FWVERSION><DOWNLOADURL>http://x/y"),
    "double": ("text/xml", "<RESULT><DESCRIPTION><![CDATA[<ENG> one </ENG><DEU> eins </DEU>]]></DESCRIPTION>"
                           "<DESCRIPTION><![CDATA[<ENG> two </ENG><FRA> deux </FRA>]]></DESCRIPTION></RESULT>"),
    "unclosed": ("text/xml", "<RESULT><DESCRIPTION><![CDATA[<ENG> open only <DEU> ja </DEU>]]></DESCRIPTION></RESULT>"),
    "deep": ("text/xml", "<RESULT><FWVERSION>9.9</FWVERSION>" + "<A>" * 200000 + "</A>" * 200000 + "</RESULT>"),
}

WHITE_LIST = '{"apkDataList":[{"pkgName":"com.olvo.one"},{"pkgName":"com.olvo.two"}]}'

BLOCK = bytes(range(251)) * 4096


class State:
    files_folder = ""
    program_version = "4.0.1.2"
    program_url = ""      # empty: {base}/file/8192
    program_delay = 0.0   # seconds before the program list is answered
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
        # (--files, else $OLVO_WEB_SERVICE_FILES); only plain names.
        folder = State.files_folder
        name = urllib.parse.unquote(name)
        if not folder or name in (".", "..") or "/" in name or "\\" in name:
            return self.send_body(404, b"not found")
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
        except OSError:
            return self.send_body(404, b"not found")
        return self.send_body(200, body, "application/octet-stream")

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
            State.requests += 1
        parts = [p for p in path.split("/") if p]
        try:
            if path == "/common/support/firmware/downloadUrlList.do":
                model = query.get("prd_mdl_name", [""])[0].strip()
                if model == "QX-T700FW":
                    text = FIRMWARE_LIST.format(base=self.base())
                elif model == "QX-T700WIN":
                    if State.program_delay > 0:
                        time.sleep(State.program_delay)
                    url = State.program_url or "%s/file/8192" % self.base()
                    text = PROGRAM_LIST.format(version=State.program_version, url=url)
                else:
                    return self.send_body(404, b"unknown model")
                return self.send_body(200, text.encode("utf-8"), "text/xml; charset=utf-8")
            if len(parts) >= 2 and parts[0] == "canned" and parts[1] in CANNED:
                content_type, text = CANNED[parts[1]]
                return self.send_body(200, text.encode("utf-8"), content_type)
            if path.endswith("/notice"):
                text = "Notice for %s (test=%s)" % (query.get("region", [""])[0], query.get("isTest", [""])[0])
                return self.send_body(200, text.encode("utf-8"))
            if len(parts) == 2 and parts[0] == "file":
                return self.send_pattern(int(parts[1]), length=query.get("length", ["1"])[0] != "0")
            if len(parts) == 2 and parts[0] == "files":
                return self.send_named_file(parts[1])
            if len(parts) == 2 and parts[0] == "truncated":
                count = int(parts[1])
                self.send_pattern(count, limit=count // 2)
                self.wfile.flush()
                self.close_connection = True
                return None
            if len(parts) == 2 and parts[0] == "stall":
                count = int(parts[1])
                after = int(query.get("after", ["0"])[0])
                self.send_pattern(count, limit=after)
                self.wfile.flush()
                time.sleep(float(query.get("seconds", ["5"])[0]))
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


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that stop a transfer on purpose close their connection.
        if not isinstance(sys.exc_info()[1], (ConnectionError, BrokenPipeError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Local Olvo Nuvik web service")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--idle", type=float, default=0, help="stop after this many idle seconds (0: never)")
    parser.add_argument("--no-stdin-watch", action="store_true", help="do not stop at end of standard input")
    parser.add_argument("--files", default=os.environ.get("OLVO_WEB_SERVICE_FILES", ""),
                        help="folder whose files GET /files/<name> serves")
    parser.add_argument("--verbose", action="store_true", help="log every request to standard error")
    parser.add_argument("--program-version", default=State.program_version,
                        help="the version the PC program list names")
    parser.add_argument("--program-url", default="",
                        help="the download address the PC program list names (default: a pattern body)")
    parser.add_argument("--program-delay", type=float, default=0,
                        help="seconds to wait before answering the PC program list")
    args = parser.parse_args()

    State.files_folder = args.files
    State.program_version = args.program_version
    State.program_url = args.program_url
    State.program_delay = args.program_delay
    server = Server(("127.0.0.1", args.port), Handler)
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


if __name__ == "__main__":
    main()
