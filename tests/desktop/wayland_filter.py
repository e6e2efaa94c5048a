"""A Wayland socket in front of sway's that hides its zwlr_screencopy_manager_v1, so that a
client sees a compositor as KDE's KWin and GNOME's mutter are: one without screencopy, whose
screen only the ScreenCast portal shows. sway 1.7 can hide no global from a client itself.

It runs as a thread of the test's own process and ends with close(). Client to compositor
everything passes as it is; compositor to client every message passes but the registry's
announcement of the hidden global. File descriptors go on with the bytes they came with."""

import array
import os
import selectors
import socket
import struct
import threading

HIDDEN = b"zwlr_screencopy_manager_v1\0"
MAX_FDS = 255


def _is_hidden_global(message):
    # wl_registry.global (opcode 0): name, interface as a string, version.
    _, size_opcode = struct.unpack_from("=II", message)
    if size_opcode & 0xffff != 0 or len(message) < 16:
        return False
    length = struct.unpack_from("=I", message, 12)[0]
    return length == len(HIDDEN) and message[16:16 + length] == HIDDEN


def _receive(sock):
    fds = array.array("i")
    data, ancillary, _, _ = sock.recvmsg(65536, socket.CMSG_SPACE(MAX_FDS * fds.itemsize))
    for level, kind, payload in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
            fds.frombytes(payload[:len(payload) - len(payload) % fds.itemsize])
    return data, list(fds)


def _send(sock, data, fds):
    ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))] if fds else []
    sent = sock.sendmsg([data], ancillary)
    sock.sendall(data[sent:])
    for fd in fds:
        os.close(fd)


class WaylandFilter:
    def __init__(self, runtime_dir, compositor_display, name="wayland-filtered"):
        self.name = name
        self.path = os.path.join(runtime_dir, name)
        self.compositor = os.path.join(runtime_dir, compositor_display)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)
        self.wake_read, self.wake_write = socket.socketpair()
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.listener, selectors.EVENT_READ, None)
        self.selector.register(self.wake_read, selectors.EVENT_READ, None)
        self.pending = {}  # compositor socket -> bytes of a message not yet whole
        self.held_fds = {}  # socket -> descriptors that came with no whole message yet
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def close(self):
        self.wake_write.send(b"x")
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()
        self.wake_write.close()
        os.unlink(self.path)

    def _run(self):
        while True:
            for key, _ in self.selector.select():
                if key.fileobj is self.wake_read:
                    return
                if key.fileobj is self.listener:
                    self._accept()
                else:
                    self._forward(key.fileobj, key.data)

    def _accept(self):
        client, _ = self.listener.accept()
        compositor = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        compositor.connect(self.compositor)
        self.pending[compositor] = b""
        self.selector.register(client, selectors.EVENT_READ, compositor)
        self.selector.register(compositor, selectors.EVENT_READ, client)

    def _drop(self, *socks):
        for sock in socks:
            self.selector.unregister(sock)
            self.pending.pop(sock, None)
            for fd in self.held_fds.pop(sock, []):
                os.close(fd)
            sock.close()

    def _forward(self, source, target):
        try:
            data, fds = _receive(source)
        except OSError:
            data, fds = b"", []
        if not data:
            for fd in fds:
                os.close(fd)
            self._drop(source, target)
            return
        if source in self.pending:
            data = self._filtered(source, data)
        fds = self.held_fds.pop(target, []) + fds
        if not data:
            self.held_fds[target] = fds
            return
        try:
            _send(target, data, fds)
        except OSError:
            self._drop(source, target)

    def _filtered(self, compositor, data):
        buffer = self.pending[compositor] + data
        out, at = [], 0
        while len(buffer) - at >= 8:
            size = struct.unpack_from("=I", buffer, at + 4)[0] >> 16
            if size < 8 or len(buffer) - at < size:
                break
            message = buffer[at:at + size]
            if not _is_hidden_global(message):
                out.append(message)
            at += size
        self.pending[compositor] = buffer[at:]
        return b"".join(out)
