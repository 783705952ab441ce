#!/usr/bin/env python3
"""Runs a command with its standard error on a pseudo-terminal (200 columns), as a user's
terminal would show it, and keeps every byte the command wrote there.

Usage: on_terminal.py OUTPUT COMMAND [ARGUMENT...]
Standard input is /dev/null and standard output is this script's. Ends with the
command's exit status.
"""
import fcntl
import os
import pty
import struct
import subprocess
import sys
import termios


def main():
    output, command = sys.argv[1], sys.argv[2:]
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    data = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # every writer is gone
            break
        if not chunk:
            break
        data += chunk
    status = child.wait()
    with open(output, "wb") as out:
        out.write(data)
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
