#!/usr/bin/env python3
"""A stand-in for `flutter debug_adapter` in tests, written from the Debug Adapter Protocol
and the Flutter tool's own requests and events.

It reads framed messages ("Content-Length: N" in bytes, a blank line, N bytes of JSON) on
standard input and answers on standard output:

    flutter_adapter_stand_in.py [--record FILE] [--reload-error FILE] [--start-delay SECONDS]

The record file gets one JSON line per message read: {"at": <milliseconds since the epoch,
with fractions, when it was read>, "message": <message>}.

    initialize          answered with the adapter's capabilities, then the event "initialized"
    launch              answered at once; output events say what runs, then after the start
                        delay (0.3 s by default) "dart.debuggerUris" (a VM service and a
                        DevTools address) and "flutter.appStarted"
    setBreakpoints      every breakpoint verified
    hotReload           answered with success, or, while the reload-error file exists, with a
                        failure whose message is that file's text; an output event either way
    hotRestart          answered with success
    threads             one thread, "main"
    disconnect, terminate  answered, then "terminated", and the adapter ends
    anything else       answered with success and an empty body
The adapter also ends when its input ends.
"""

import json
import os
import sys
import threading
import time


class Adapter:
    def __init__(self, record_path, reload_error_path, start_delay):
        self.record_path = record_path
        self.reload_error_path = reload_error_path
        self.start_delay = start_delay
        self.seq = 0
        self.lock = threading.Lock()

    def record(self, message):
        if self.record_path:
            with open(self.record_path, "a", encoding="utf-8") as f:
                f.write(json.dumps({"at": time.time() * 1000.0, "message": message}) + "\n")

    def send(self, message):
        with self.lock:
            self.seq += 1
            body = json.dumps(dict(message, seq=self.seq)).encode("utf-8")
            sys.stdout.buffer.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
            sys.stdout.buffer.flush()

    def event(self, name, body=None):
        self.send({"type": "event", "event": name, "body": body or {}})

    def respond(self, request, body=None, error=None):
        answer = {"type": "response", "request_seq": request.get("seq"), "command": request.get("command"),
                  "success": error is None}
        if error is None:
            answer["body"] = body or {}
        else:
            answer["message"] = error
        self.send(answer)

    def app_started(self):
        time.sleep(self.start_delay)
        self.event("dart.debuggerUris", {"vmServiceUri": "ws://127.0.0.1:40123/stand-in=/ws",
                                          "devToolsUri": "http://127.0.0.1:9100/?uri=ws://127.0.0.1:40123/stand-in=/ws"})
        self.event("output", {"category": "console", "output": "Flutter run key commands.\n"})
        self.event("flutter.appStarted", {})

    def handle(self, request):
        command = request.get("command")
        arguments = request.get("arguments") or {}
        if command == "initialize":
            self.respond(request, {"supportsConfigurationDoneRequest": True, "supportsRestartRequest": False,
                                   "exceptionBreakpointFilters": [{"filter": "All", "label": "All Exceptions"},
                                                                  {"filter": "Unhandled", "label": "Uncaught Exceptions"}]})
            self.event("initialized")
        elif command == "launch":
            self.respond(request)
            tool_args = " ".join(arguments.get("toolArgs") or [])
            self.event("output", {"category": "console",
                                  "output": "Launching %s (%s)\n" % (arguments.get("program", ""), tool_args)})
            threading.Thread(target=self.app_started, daemon=True).start()
        elif command == "setBreakpoints":
            lines = [one.get("line") for one in arguments.get("breakpoints") or []]
            self.respond(request, {"breakpoints": [{"verified": True, "line": line, "id": index + 1}
                                                   for index, line in enumerate(lines)]})
        elif command == "hotReload":
            failure = None
            if self.reload_error_path and os.path.exists(self.reload_error_path):
                with open(self.reload_error_path, encoding="utf-8") as f:
                    failure = f.read().strip()
            if failure:
                self.event("output", {"category": "stderr", "output": failure + "\n"})
                self.respond(request, error=failure)
            else:
                self.event("output", {"category": "console", "output": "Reloaded 1 of 1 libraries.\n"})
                self.respond(request)
        elif command == "threads":
            self.respond(request, {"threads": [{"id": 1, "name": "main"}]})
        elif command in ("disconnect", "terminate"):
            self.respond(request)
            self.event("terminated")
            sys.stdout.flush()
            os._exit(0)
        else:
            self.respond(request)

    def run(self):
        stream = sys.stdin.buffer
        while True:
            length = None
            while True:
                line = stream.readline()
                if not line:
                    return
                line = line.strip()
                if not line:
                    break
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            if length is None:
                continue
            body = stream.read(length)
            if len(body) < length:
                return
            message = json.loads(body.decode("utf-8"))
            self.record(message)
            if message.get("type") == "request":
                self.handle(message)


def main():
    record_path = None
    reload_error_path = None
    start_delay = 0.3
    argv = sys.argv[1:]
    i = 0
    while i < len(argv):
        if argv[i] == "--record" and i + 1 < len(argv):
            record_path = argv[i + 1]
            i += 2
        elif argv[i] == "--reload-error" and i + 1 < len(argv):
            reload_error_path = argv[i + 1]
            i += 2
        elif argv[i] == "--start-delay" and i + 1 < len(argv):
            start_delay = float(argv[i + 1])
            i += 2
        else:
            i += 1
    Adapter(record_path, reload_error_path, start_delay).run()


if __name__ == "__main__":
    main()
