#!/usr/bin/env python3
"""A local stand-in for the service's friend-data interface, for a program built with
-DKINREADERS_FRIEND_DATA_HOST=127.0.0.1:PORT (plain http). Python's standard library only.

It answers GET /misc/fdata.bml?user=NAME with the document of NAME from FOLDER, the file
friends_NAME.txt as the program caches it (examples/sample/, or the working directory of
an earlier run): status 200 and the file's bytes, each CR LF turned into LF as the service
sends them. A name without a file gets the service's answer to a user it does not know,
status 200 and "! invalid user, or no such user". Any other path, and a name that would
reach outside FOLDER, gets 404. Each request is logged on standard error.

Usage: tools/serve-friend-data.py [--port PORT] FOLDER      (PORT 8080 unless given)
It listens on 127.0.0.1 only, until Ctrl+C.
"""

import argparse
import http.server
import os
import sys

PATH = "/misc/fdata.bml"
QUERY_KEY = "user="
UNKNOWN_USER = b"! invalid user, or no such user\n"


def document_of(folder: str, user: str):
    """The document of `user` as the service would send it, or None when `user` cannot
    name a file in `folder`."""
    if not user or "/" in user or "\\" in user or "\0" in user or user.startswith("."):
        return None
    try:
        with open(os.path.join(folder, "friends_" + user + ".txt"), "rb") as f:
            return f.read().replace(b"\r\n", b"\n")
    except FileNotFoundError:
        return UNKNOWN_USER


class FriendDataHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."

    def do_GET(self):
        path, _, query = self.path.partition("?")
        body = None
        if path == PATH and query.startswith(QUERY_KEY):
            # The name as the program sends it: it asks only for names that need no escaping.
            body = document_of(self.folder, query[len(QUERY_KEY):])
        if body is None:
            self.answer(404, "Not Found", b"not found\n")
        else:
            self.answer(200, "OK", body)

    def answer(self, status, reason, body):
        self.send_response(status, reason)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True


def main():
    parser = argparse.ArgumentParser(
        description="Serves friends_<user>.txt documents from FOLDER at "
        "http://127.0.0.1:PORT/misc/fdata.bml?user=NAME.")
    parser.add_argument("folder", metavar="FOLDER")
    parser.add_argument("--port", type=int, default=8080)
    args = parser.parse_args()
    if not os.path.isdir(args.folder):
        sys.exit("serve-friend-data: no folder " + args.folder)
    FriendDataHandler.folder = args.folder
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), FriendDataHandler)
    print("serving %s at http://127.0.0.1:%d%s?user=NAME" % (args.folder, args.port, PATH),
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
