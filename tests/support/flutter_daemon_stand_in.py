#!/usr/bin/env python3
"""A stand-in for `flutter daemon` in tests, written from the daemon's protocol.

The daemon writes one JSON message a line, wrapped in "[ ]"; other lines are plain output.
It reads commands the same way: [{"id": N, "method": "...", "params": {...}}].

    flutter_daemon_stand_in.py [--record FILE] [--script FILE] daemon

The record file gets one JSON line per event: first {"argv": [...], "cwd": "..."}, then
{"received": <command>} for every command read, in order.

The script is a JSON object:
    {"start": [action, ...],                 run once, before anything is read
     "on": {"<method>": [action, ...], ...}} run when a command with that method arrives

Actions (objects with one key, run in order):
    {"reply": <result>}        answer the command being handled with this result
    {"replyError": "text"}     answer it with an error
    {"event": "name", "params": {...}}  send an event
    {"plain": "text"}          write a plain line of output
    {"sleep": seconds}
    {"exit": status}           end at once with that status

Without a script, start prints a plain line and daemon.connected; device.enable is
answered with null and followed by device.added for "linux" and "emulator-5554", a plain
line, then device.removed for "emulator-5554"; emulator.getEmulators is answered with one
emulator ("Pixel_7"); emulator.launch is answered with null; any other command with null.
The daemon ends when its input ends.
"""

import json
import os
import sys
import time


def device(identifier, name, emulator):
    return {"id": identifier, "name": name, "platform": "android-x64" if emulator else "linux-x64",
            "emulator": emulator, "category": "mobile" if emulator else "desktop",
            "platformType": "android" if emulator else "linux", "ephemeral": emulator}


DEFAULT = {
    "start": [{"plain": "Starting device daemon..."},
              {"event": "daemon.connected", "params": {"version": "0.6.1", "pid": 0}}],
    "on": {
        "device.enable": [{"reply": None},
                          {"event": "device.added", "params": device("linux", "Linux", False)},
                          {"event": "device.added", "params": device("emulator-5554", "sdk gphone64", True)},
                          {"plain": "Android emulator went away"},
                          {"event": "device.removed", "params": device("emulator-5554", "sdk gphone64", True)}],
        "emulator.getEmulators": [{"reply": [{"id": "Pixel_7", "name": "Pixel 7", "category": "mobile",
                                              "platformType": "android"}]}],
        "emulator.launch": [{"reply": None}],
    },
}


def main():
    record_path = None
    script_path = None
    rest = []
    argv = sys.argv[1:]
    i = 0
    while i < len(argv):
        if argv[i] in ("--record", "--script") and i + 1 < len(argv):
            if argv[i] == "--record":
                record_path = argv[i + 1]
            else:
                script_path = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    script = DEFAULT
    if script_path:
        with open(script_path, encoding="utf-8") as f:
            script = json.load(f)

    def record(entry):
        if record_path:
            with open(record_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def write(text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def run(actions, command):
        for action in actions:
            if "reply" in action:
                write("[" + json.dumps({"id": command.get("id"), "result": action["reply"]}) + "]")
            elif "replyError" in action:
                write("[" + json.dumps({"id": command.get("id"), "error": action["replyError"]}) + "]")
            elif "event" in action:
                write("[" + json.dumps({"event": action["event"], "params": action.get("params", {})}) + "]")
            elif "plain" in action:
                write(action["plain"])
            elif "sleep" in action:
                time.sleep(action["sleep"])
            elif "exit" in action:
                sys.stdout.flush()
                os._exit(action["exit"])

    record({"argv": rest, "cwd": os.getcwd()})
    run(script.get("start", []), {})
    for line in sys.stdin:
        line = line.strip()
        if not (line.startswith("[") and line.endswith("]")):
            continue
        try:
            commands = json.loads(line)
        except ValueError:
            continue
        for command in commands:
            record({"received": command})
            actions = script.get("on", {}).get(command.get("method", ""))
            run(actions if actions is not None else [{"reply": None}], command)


if __name__ == "__main__":
    main()
