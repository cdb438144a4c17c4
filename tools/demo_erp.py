#!/usr/bin/env python3
"""A small demo ERP server for trying out and testing the desktop client.

HTTPS on 127.0.0.1 only, with a throw-away self-signed certificate that is made with the
openssl command-line tool on first use. Standard library only.

Pages:
  GET  /login            sign-in form; sends a beacon (POST /beacon) once loaded
  POST /login            sets a persistent session cookie and redirects to /home
  GET  /home             signed-in page: a target="_blank" link, a window.open button and
                         a button that calls the bridge's greet command
  POST /beacon           "page loaded" signal for tests and benchmarks
  GET  /set-cookie-page  sets a persistent cookie from a plain GET
  GET  /set-nameless-cookie?form=equals|bare
                         sets a persistent cookie without a name, as "=abc" or as "abc2"
  GET  /export.csv       a CSV file sent as an attachment named "invoices.csv"
  GET  /invoice          a form that posts an invoice
  POST /invoice          answers the post with a page of its own (no redirect), so that a
                         reload of that page would send the form again
  GET  /erp/orders, /erp/stock
                         two pages of an ERP's weight, for the navigation benchmark: about
                         100 KB of HTML each, sharing 300 KB of script (/erp/app-N.js),
                         50 KB of style sheets (/erp/app-N.css) and 20 images (/erp/img/N.png),
                         the shared files cacheable
  GET  /erp/download?mib=N  N MiB (default 512, at most 4096) of bytes as an attachment named
                         "ledger.bin", for the download benchmark
  GET  /erp/slow.csv     a download that never ends by itself: "stalled.csv", 10 MiB promised,
                         60 kB at once and then 4 kB every 100 ms until the client goes
  POST /upload?name=N    takes a file's bytes as the body and answers 204; its log entry
                         also holds them, base64-encoded, as "body"
  GET  /_log             JSON list of the requests seen (method, path, query, cookie,
                         cache_control, and body for an upload)
  POST /_log/clear       forgets the requests seen so far
"""

import argparse
import base64
import html
import json
import secrets
import ssl
import struct
import subprocess
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

SESSION_COOKIE = "erp_session"
PREFERENCE_COOKIE = "erp_preference"
# Thirty days: long enough to outlive any test run, short enough to be obviously a demo.
COOKIE_MAX_AGE = 30 * 24 * 3600

PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{title} - Demo ERP</title>
<style>
  body {{ font-family: sans-serif; margin: 3em auto; max-width: 40em; }}
  @media (prefers-color-scheme: dark) {{ body {{ background: #202124; color: #e8eaed; }} }}
  form, p, button {{ margin: 0.6em 0; }}
</style>
</head>
<body>
<h1>{title}</h1>
{body}
</body>
</html>
"""

LOGIN_BODY = """<form method="post" action="/login">
  <label>User <input id="user" name="user" value="ada" autocomplete="username"></label>
  <button id="sign-in" type="submit">Sign in</button>
</form>
<script>
  window.addEventListener("load", () => navigator.sendBeacon("/beacon?page=login"));
</script>
"""

HOME_BODY = """<p id="status">Signed in as <b id="user">{user}</b>.</p>
<p><a id="home-link" href="/home">Home again</a></p>
<p><a id="blank-link" href="https://www.example.com/" target="_blank">Example site in a new window</a></p>
<p><button id="open-window" onclick="window.open('https://www.example.com/')">window.open</button></p>
<p><button id="greet">Greet Ada</button> <span id="greet-result"></span></p>
<script>
  document.getElementById("greet").addEventListener("click", async () => {{
    const out = document.getElementById("greet-result");
    try {{
      out.textContent = "resolved: " + await window.__BRIDGE__.core.invoke("greet", {{ name: "Ada" }});
    }} catch (error) {{
      out.textContent = "rejected: " + String(error);
    }}
  }});
  window.addEventListener("load", () => navigator.sendBeacon("/beacon?page=home"));
</script>
"""

# Large enough to arrive in several pieces, so that a file cut short would show.
EXPORT_CSV = ("number,customer,amount\n" + "".join(
    f"{n},Customer {n},{n * 7 % 1000}.{n % 100:02d}\n" for n in range(1, 20001))).encode()

INVOICE_FORM_BODY = """<form method="post" action="/invoice">
  <label>Amount <input id="amount" name="amount" value="100.00"></label>
  <button id="post-invoice" type="submit">Post invoice</button>
</form>
"""

INVOICE_POSTED_BODY = """<p id="status">Invoice of {amount} posted.</p>"""
# --- pages of an ERP's weight ---------------------------------------------------------------
# Generated once, the same on every start, so that every program's cache holds the same
# resources whichever program loads them.

ERP_SCRIPTS = 3        # 3 × 100 KB of script
ERP_STYLE_SHEETS = 2   # 2 × 25 KB of style
ERP_IMAGES = 20
ERP_PAGES = {"/erp/orders": "Orders", "/erp/stock": "Stock"}
ERP_ASSET_CACHE = "public, max-age=86400, immutable"


def _repeated_to(size, head, line_of, tail):
    """head, then line_of(0), line_of(1), … while the text stays below `size`, then tail."""
    parts = [head]
    length = len(head) + len(tail)
    n = 0
    while length < size:
        part = line_of(n)
        parts.append(part)
        length += len(part)
        n += 1
    parts.append(tail)
    return "".join(parts).encode()


def _erp_script(index, size=100_000):
    return _repeated_to(
        size, f"// demo ERP bundle {index}\n(function () {{\n  const table = [];\n",
        lambda n: (f"  function field{index}_{n}(row) {{ return row.amount * {n % 97 + 1} + row.label.length + "
                   f"\"{'k' * (n % 13)}\".length; }}\n  table.push(field{index}_{n});\n"),
        "  window.erpBundles = (window.erpBundles || 0) + 1;\n"
        "  document.addEventListener(\"DOMContentLoaded\", () => {\n"
        "    const rows = document.querySelectorAll(\"tbody tr\");\n"
        "    let total = 0;\n"
        "    for (let i = 0; i < rows.length; i += 50) total += table[i % table.length]"
        "({ amount: i, label: rows[i].id });\n"
        f"    document.body.dataset.bundle{index} = String(total);\n"
        "  });\n})();\n")


def _erp_style_sheet(index, size=25_000):
    return _repeated_to(
        size, "",
        lambda n: (f".erp-{index}-{n} {{ margin: {n % 7}px {n % 5}px; padding: 2px; "
                   f"color: #{(n * 2654435761) & 0xFFFFFF:06x}; border-bottom: 1px solid #ddd; }}\n"),
        "table { border-collapse: collapse; width: 100%; } td { padding: 2px 6px; font: 13px sans-serif; }\n")


def _png(width, height, seed):
    """A small opaque RGB PNG of a colour pattern."""
    rows = b"".join(b"\0" + bytes(v for x in range(width)
                                  for v in ((x * 5 + seed * 37) & 0xFF, (y * 7 + seed * 11) & 0xFF, (x ^ y ^ seed) & 0xFF))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def _erp_page(title, size=100_000):
    head = ("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{title} - Demo ERP</title>\n"
            + "".join(f"<link rel=\"stylesheet\" href=\"/erp/app-{i}.css\">\n" for i in range(ERP_STYLE_SHEETS))
            + "".join(f"<script defer src=\"/erp/app-{i}.js\"></script>\n" for i in range(ERP_SCRIPTS))
            + "</head>\n<body>\n<nav>"
            + "".join(f"<a href=\"{path}\">{name}</a> " for path, name in ERP_PAGES.items())
            + f"</nav>\n<h1>{title}</h1>\n<div class=\"icons\">"
            + "".join(f"<img src=\"/erp/img/{i}.png\" width=\"24\" height=\"24\" alt=\"\">" for i in range(ERP_IMAGES))
            + "</div>\n<table>\n<tbody>\n")
    rows = []
    length = len(head)
    n = 0
    while length < size - 200:
        row = (f"<tr id=\"r{n}\" class=\"erp-0-{n % 400}\"><td>{title[0]}-{n:05d}</td><td>Customer {n % 977}</td>"
               f"<td>{(n * 7919) % 100000 / 100:.2f}</td><td>open</td></tr>\n")
        rows.append(row)
        length += len(row)
        n += 1
    tail = "</tbody>\n</table>\n</body>\n</html>\n"
    return (head + "".join(rows) + tail).encode()


ERP_ASSETS = {}
ERP_ASSETS.update({f"/erp/app-{i}.js": (_erp_script(i), "text/javascript") for i in range(ERP_SCRIPTS)})
ERP_ASSETS.update({f"/erp/app-{i}.css": (_erp_style_sheet(i), "text/css") for i in range(ERP_STYLE_SHEETS)})
ERP_ASSETS.update({f"/erp/img/{i}.png": (_png(48, 48, i), "image/png") for i in range(ERP_IMAGES)})
ERP_PAGE_BYTES = {path: _erp_page(title) for path, title in ERP_PAGES.items()}

SIGNED_OUT_BODY = """<p id="status">Not signed in. <a href="/login">Sign in</a></p>"""


def ensure_certificate(directory: Path) -> Path:
    """Returns the PEM certificate in directory, creating it and its key when missing."""
    directory.mkdir(parents=True, exist_ok=True)
    certificate = directory / "demo-erp.pem"
    key = directory / "demo-erp.key"
    if certificate.exists() and key.exists():
        return certificate
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256",
         "-days", "3650", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
         "-keyout", str(key), "-out", str(certificate)],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    key.chmod(0o600)
    return certificate


class RequestLog:
    """The requests seen so far, shared between the handler threads."""

    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []

    def add(self, entry):
        with self._lock:
            self._entries.append(entry)

    def snapshot(self):
        with self._lock:
            return list(self._entries)

    def clear(self):
        with self._lock:
            self._entries.clear()


class DemoErpHandler(BaseHTTPRequestHandler):
    server_version = "DemoERP/1.0"
    # Set on the class by serve(): the request log and the signed-in sessions (token -> user).
    log = None
    sessions = None

    def log_message(self, format, *args):  # noqa: A002 - signature of the base class
        if self.server.verbose:
            super().log_message(format, *args)

    # --- helpers -------------------------------------------------------------------------

    def _record(self, body=None):
        url = urlsplit(self.path)
        if url.path.startswith("/_log"):
            return
        entry = {"method": self.command, "path": url.path, "query": url.query,
                 "cookie": self.headers.get("Cookie"),
                 "cache_control": self.headers.get("Cache-Control")}
        if body is not None:
            entry["body"] = base64.b64encode(body).decode("ascii")
        self.log.add(entry)

    def _cookies(self):
        cookies = {}
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name:
                cookies[name] = value
        return cookies

    def _send(self, status, body=b"", content_type="text/html; charset=utf-8", headers=(), cache="no-store"):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", cache)
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def _page(self, title, body, headers=()):
        self._send(200, PAGE.format(title=title, body=body).encode(), headers=headers)

    def _signed_in_user(self):
        return self.sessions.get(self._cookies().get(SESSION_COOKIE, ""))

    # --- routes --------------------------------------------------------------------------

    def do_GET(self):
        self._record()
        path = urlsplit(self.path).path
        if path in ("/", "/login"):
            self._page("Sign in", LOGIN_BODY)
        elif path == "/home":
            user = self._signed_in_user()
            if user is None:
                self._page("Home", SIGNED_OUT_BODY)
            else:
                self._page("Home", HOME_BODY.format(user=html.escape(user)))
        elif path == "/set-cookie-page":
            cookie = f"{PREFERENCE_COOKIE}=compact; Max-Age={COOKIE_MAX_AGE}; Path=/; Secure; SameSite=Lax"
            self._page("Cookie set", f"<p id=\"status\">Cookie {PREFERENCE_COOKIE} set.</p>",
                       headers=[("Set-Cookie", cookie)])
        elif path == "/set-nameless-cookie":
            # Both forms a server may send a cookie without a name in; browsers keep either.
            form = parse_qs(urlsplit(self.path).query).get("form", [""])[0]
            value = {"equals": "=abc", "bare": "abc2"}.get(form)
            if value is None:
                self._send(400, b"form must be equals or bare\n", "text/plain")
            else:
                cookie = f"{value}; Max-Age={COOKIE_MAX_AGE}; Path=/; Secure; SameSite=Lax"
                self._page("Cookie set", "<p id=\"status\">Nameless cookie set.</p>",
                           headers=[("Set-Cookie", cookie)])
        elif path == "/export.csv":
            self._send(200, EXPORT_CSV, "text/csv; charset=utf-8",
                       headers=[("Content-Disposition", 'attachment; filename="invoices.csv"')])
        elif path == "/invoice":
            self._page("New invoice", INVOICE_FORM_BODY)
        elif path in ERP_PAGE_BYTES:
            self._send(200, ERP_PAGE_BYTES[path])
        elif path in ERP_ASSETS:
            body, content_type = ERP_ASSETS[path]
            self._send(200, body, content_type, cache=ERP_ASSET_CACHE)
        elif path == "/erp/download":
            self._send_download(parse_qs(urlsplit(self.path).query).get("mib", ["512"])[0])
        elif path == "/erp/slow.csv":
            self._send_slow_download()
        elif path == "/_log":
            self._send(200, json.dumps(self.log.snapshot()).encode(), "application/json")
        else:
            self._send(404, b"not found\n", "text/plain")

    do_HEAD = do_GET

    def _send_download(self, mib):
        """`mib` MiB of a fixed pattern as an attachment, written in 1 MiB pieces."""
        size = min(int(mib) if mib.isdigit() else 512, 4096) * 2**20
        piece = bytes(range(256)) * 4096
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", 'attachment; filename="ledger.bin"')
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command == "HEAD":
            return
        sent = 0
        while sent < size:
            self.wfile.write(piece[:size - sent])
            sent += len(piece)

    def _send_slow_download(self):
        """A download that is in flight until the client goes: what a slow server or a long
        export looks like to the client while its engine processes are killed."""
        size = 10 * 2**20
        self.send_response(200)
        self.send_header("Content-Type", "text/csv")
        self.send_header("Content-Disposition", 'attachment; filename="stalled.csv"')
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command == "HEAD":
            return
        line = b"1,customer,100\n" * 256
        try:
            self.wfile.write(line * 16)
            self.wfile.flush()
            for _ in range((size - len(line) * 16) // len(line)):
                time.sleep(0.1)
                self.wfile.write(line)
                self.wfile.flush()
        except OSError:
            pass  # the client went: the end of this download

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        path = urlsplit(self.path).path
        # Logged once its body is in, so that an upload is seen whole or not at all.
        self._record(body if path == "/upload" else None)
        if path == "/login":
            user = parse_qs(body.decode("utf-8", "replace")).get("user", [""])[0].strip() or "ada"
            token = secrets.token_urlsafe(24)
            self.sessions[token] = user
            cookie = (f"{SESSION_COOKIE}={token}; Max-Age={COOKIE_MAX_AGE}; Path=/; "
                      "Secure; HttpOnly; SameSite=Lax")
            self._send(303, headers=[("Location", "/home"), ("Set-Cookie", cookie)])
        elif path == "/invoice":
            amount = parse_qs(body.decode("utf-8", "replace")).get("amount", [""])[0]
            self._page("Invoice posted", INVOICE_POSTED_BODY.format(amount=html.escape(amount)))
        elif path in ("/beacon", "/upload"):
            self._send(204)
        elif path == "/_log/clear":
            self.log.clear()
            self._send(204)
        else:
            self._send(404, b"not found\n", "text/plain")


class DemoErpServer(ThreadingHTTPServer):
    daemon_threads = True
    verbose = False

    def handle_error(self, request, client_address):
        # Aborted TLS handshakes and dropped connections are normal for a browser client.
        if self.verbose:
            super().handle_error(request, client_address)


def serve(host, port, certificate, verbose=False):
    handler = type("Handler", (DemoErpHandler,), {"log": RequestLog(), "sessions": {}})
    server = DemoErpServer((host, port), handler)
    server.verbose = verbose
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, certificate.with_suffix(".key"))
    # The handshake runs on first read in the request's own thread: a client that connects and
    # stays silent (browsers open spare connections) must not stall the accepting thread.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8443)
    parser.add_argument("--cert-dir", type=Path, default=Path("build/demo-erp"),
                        help="where the certificate and key are kept (created on first use)")
    parser.add_argument("--certificate-only", action="store_true",
                        help="make sure the certificate exists, print its path and exit")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    options = parser.parse_args()

    certificate = ensure_certificate(options.cert_dir).resolve()
    if options.certificate_only:
        print(certificate)
        return 0

    # Loopback only: the demo has no real sign-in and must never be reachable from outside.
    server = serve("127.0.0.1", options.port, certificate, options.verbose)
    print(f"certificate {certificate}", flush=True)
    print(f"listening https://127.0.0.1:{server.server_address[1]}/login", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
