#!/usr/bin/env python3
"""A stand-in language server for tests, written from the Language Server Protocol.

It reads framed JSON-RPC messages ("Content-Length: N" in bytes, a blank line, N bytes)
on standard input and answers on standard output. What it does is scripted:

    lsp_stand_in.py [--record FILE] [--script FILE] [any other arguments, recorded]

or the environment variables LSP_STAND_IN_RECORD and LSP_STAND_IN_SCRIPT (the arguments
win). The record file gets one JSON line per event: first {"argv": [...], "cwd": "..."},
(its arguments without --record and --script) then {"received": <message>} for every message read, in order.

The script is a JSON object:
    {"start": [action, ...],                 run once, before anything is read
     "on": {"<method>": [action, ...], ...}} run when a message with that method arrives

Actions (objects with one key, run in order):
    {"reply": <result>}       answer the request being handled with this result
    {"replyError": {"code": -32000, "message": "..."}}
    {"send": <message>}       send a whole message (a notification or a request)
    {"raw": "text"}           write these characters as they are (UTF-8), no framing
    {"stderr": "text"}        write to standard error
    {"sleep": seconds}
    {"exit": status}          end at once with that status (a crash on demand)
In any string of "send" and "reply", "$uri" becomes the handled message's
params.textDocument.uri, "$now" the time the action runs (milliseconds since the
epoch, with fractions, for timing a message's way to the page) and "$id" its id.

Without a script entry for them: "initialize" is answered with small capabilities,
"shutdown" with null, "exit" ends the process (status 0 after shutdown, 1 before), any
other request is answered with null, and notifications are ignored.
"""

import json
import os
import sys
import time


def parse_arguments(argv):
    record = os.environ.get("LSP_STAND_IN_RECORD")
    script = os.environ.get("LSP_STAND_IN_SCRIPT")
    rest = []
    i = 0
    while i < len(argv):
        if argv[i] == "--record" and i + 1 < len(argv):
            record = argv[i + 1]
            i += 2
        elif argv[i] == "--script" and i + 1 < len(argv):
            script = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    return record, script, rest


class StandIn:
    def __init__(self, record_path, script, arguments):
        self.record_path = record_path
        self.arguments = arguments
        self.script = script
        self.input = sys.stdin.buffer
        self.output = sys.stdout.buffer
        self.shut_down = False

    def record(self, entry):
        if not self.record_path:
            return
        with open(self.record_path, "a", encoding="utf-8") as file:
            file.write(json.dumps(entry) + "\n")

    def write(self, data):
        self.output.write(data)
        self.output.flush()

    def send(self, message):
        body = json.dumps(message).encode("utf-8")
        self.write(b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)

    def read_message(self):
        length = None
        while True:
            line = self.input.readline()
            if not line:
                return None
            line = line.rstrip(b"\r\n")
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        if length is None:
            return {}
        body = self.input.read(length)
        if len(body) < length:
            return None
        return json.loads(body.decode("utf-8"))

    def substitute(self, value, message):
        if isinstance(value, str):
            uri = ((message.get("params") or {}).get("textDocument") or {}).get("uri", "")
            if value == "$id":
                return message.get("id")
            if "$now" in value:
                value = value.replace("$now", "%.3f" % (time.time() * 1000))
            return value.replace("$uri", uri)
        if isinstance(value, list):
            return [self.substitute(item, message) for item in value]
        if isinstance(value, dict):
            return {key: self.substitute(item, message) for key, item in value.items()}
        return value

    def run_actions(self, actions, message):
        for action in actions:
            if "reply" in action:
                self.send({"jsonrpc": "2.0", "id": message.get("id"),
                           "result": self.substitute(action["reply"], message)})
            elif "replyError" in action:
                self.send({"jsonrpc": "2.0", "id": message.get("id"), "error": action["replyError"]})
            elif "send" in action:
                self.send(self.substitute(action["send"], message))
            elif "raw" in action:
                self.write(action["raw"].encode("utf-8"))
            elif "stderr" in action:
                sys.stderr.write(action["stderr"])
                sys.stderr.flush()
            elif "sleep" in action:
                time.sleep(action["sleep"])
            elif "exit" in action:
                self.output.flush()
                os._exit(action["exit"])

    def default(self, message):
        method = message.get("method")
        if "id" not in message or method is None:
            return
        if method == "initialize":
            result = {"capabilities": {"textDocumentSync": 2, "completionProvider": {}},
                      "serverInfo": {"name": "stand-in", "version": "1"}}
        else:
            result = None
        if method == "shutdown":
            self.shut_down = True
        self.send({"jsonrpc": "2.0", "id": message["id"], "result": result})

    def serve(self):
        self.record({"argv": self.arguments, "cwd": os.getcwd()})
        self.run_actions(self.script.get("start", []), {})
        handlers = self.script.get("on", {})
        while True:
            message = self.read_message()
            if message is None:
                return 0 if self.shut_down else 1
            self.record({"received": message})
            method = message.get("method")
            if method in handlers:
                self.run_actions(handlers[method], message)
                if method == "shutdown":
                    self.shut_down = True
            elif method == "exit":
                return 0 if self.shut_down else 1
            else:
                self.default(message)


def main():
    record, script_path, arguments = parse_arguments(sys.argv[1:])
    script = {}
    if script_path:
        with open(script_path, encoding="utf-8") as file:
            script = json.load(file)
    return StandIn(record, script, arguments).serve()


if __name__ == "__main__":
    sys.exit(main())
