# The caller's side shared by the bench/*.sh scripts (imported, not run): a
# connection to the door's tcp-listen port on 127.0.0.1, tried again while the
# door is still booting.
import socket
import sys
import time


def connect(port, nodelay=False, limit_s=30, message="the door did not listen"):
    deadline = time.time() + limit_s
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            if time.time() > deadline:
                sys.exit(message)
            time.sleep(0.005)
    if nodelay:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.settimeout(30)
    return s
