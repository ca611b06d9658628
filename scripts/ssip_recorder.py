#!/usr/bin/env python3
"""A stand-in for speech-dispatcher that records what it is asked to say.

    scripts/ssip_recorder.py SOCKET RECORD [--speak-seconds S]

Listens on the unix socket SOCKET (clients find it with SPEECHD_ADDRESS=unix_socket:SOCKET) and
answers enough of SSIP for libspeechd. Each event goes to RECORD as one line, flushed at once:
"connect NAME" when a client names itself, "say TEXT" for each message (its lines joined with
"\\n"), "cancel" and "stop". With notifications asked for, each message begins at once and ends
after --speak-seconds (0.3 by default) unless cancelled first, its cancel reported after
--cancel-delay; "begin ID", "end ID" and "cancelled ID" are recorded as they are sent."""

import argparse
import os
import socket
import threading

parser = argparse.ArgumentParser()
parser.add_argument("socket")
parser.add_argument("record")
parser.add_argument("--speak-seconds", type=float, default=0.3)
# A real service reports a cancel when its synthesiser has stopped, which may be after the next
# message has begun.
parser.add_argument("--cancel-delay", type=float, default=0.0)
options = parser.parse_args()

record_lock = threading.Lock()
record = open(options.record, "a", encoding="utf-8")
next_ids = {"message": 1, "client": 1}
ids_lock = threading.Lock()


def note(line):
    with record_lock:
        record.write(line + "\n")
        record.flush()


def new_id(kind):
    with ids_lock:
        value = next_ids[kind]
        next_ids[kind] += 1
        return value


class Client:
    def __init__(self, connection):
        self.connection = connection
        self.client_id = new_id("client")
        self.write_lock = threading.Lock()
        self.notifications = set()
        self.speaking = None  # (message id, timer)
        self.state_lock = threading.Lock()

    def send(self, *lines):
        data = "".join(line + "\r\n" for line in lines).encode()
        with self.write_lock:
            try:
                self.connection.sendall(data)
            except OSError:
                pass

    def event(self, code, name, message_id, recorded):
        if name.split()[0].lower() in self.notifications or "all" in self.notifications:
            # Recorded first: whoever hears the event finds it in the record.
            note("%s %d" % (recorded, message_id))
            self.send("%d-%d" % (code, message_id), "%d-%d" % (code, self.client_id), "%d %s" % (code, name))

    def finish(self, message_id):
        with self.state_lock:
            if self.speaking is None or self.speaking[0] != message_id:
                return
            self.speaking = None
        self.event(702, "END", message_id, "end")

    def cancel_speaking(self):
        with self.state_lock:
            current, self.speaking = self.speaking, None
        if current is not None:
            current[1].cancel()
            if options.cancel_delay > 0:
                threading.Timer(options.cancel_delay, self.event, (703, "CANCELED", current[0], "cancelled")).start()
            else:
                self.event(703, "CANCELED", current[0], "cancelled")

    def speak(self, text):
        message_id = new_id("message")
        note("say " + text)
        self.send("225-%d" % message_id, "225 OK MESSAGE QUEUED")
        self.cancel_speaking()  # a message of higher or equal text priority takes over
        timer = threading.Timer(options.speak_seconds, self.finish, (message_id,))
        with self.state_lock:
            self.speaking = (message_id, timer)
        self.event(701, "BEGIN", message_id, "begin")
        timer.start()

    def serve(self):
        reader = self.connection.makefile("rb")
        data = None  # the lines of a message being received
        for raw in reader:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if data is not None:
                if line == ".":
                    self.speak("\n".join(data))
                    data = None
                else:
                    data.append(line[1:] if line.startswith("..") else line)
                continue
            words = line.split()
            command = [w.lower() for w in words]
            if not command:
                self.send("300 ERR UNKNOWN COMMAND")
            elif command[0] == "speak":
                data = []
                self.send("230 OK RECEIVING DATA")
            elif command[:3] == ["set", "self", "client_name"]:
                note("connect " + " ".join(words[3:]).strip('"'))
                self.send("208 OK CLIENT NAME SET")
            elif command[:3] == ["set", "self", "notification"] and len(command) == 5:
                if command[4] == "on":
                    self.notifications.add(command[3])
                else:
                    self.notifications.discard(command[3])
                self.send("261 OK NOTIFICATION SET")
            elif command[:3] == ["set", "self", "priority"]:
                self.send("202 OK PRIORITY SET")
            elif command[0] == "set":
                self.send("203 OK SET")
            elif command[0] in ("cancel", "stop"):
                note(command[0])
                self.cancel_speaking()
                self.send("210 OK CANCELED" if command[0] == "cancel" else "210 OK STOPPED")
            elif command[:3] == ["history", "get", "client_id"]:
                self.send("245-%d" % self.client_id, "245 OK CLIENT ID SENT")
            elif command[0] == "quit":
                self.send("231 HAPPY HACKING")
                break
            else:
                self.send("200 OK")
        with self.state_lock:
            if self.speaking is not None:
                self.speaking[1].cancel()
            self.speaking = None
        self.connection.close()


if os.path.lexists(options.socket):
    os.remove(options.socket)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
# Bound under a temporary name and renamed, so the socket is there only once it listens.
partial = options.socket + ".partial"
if os.path.lexists(partial):
    os.remove(partial)
server.bind(partial)
server.listen(8)
os.rename(partial, options.socket)
while True:
    connection, _ = server.accept()
    threading.Thread(target=Client(connection).serve, daemon=True).start()
